// Where the keyboard goes as either kind of find panel opens and closes: the editor's own panel
// for documents the editor searches, the large-file panel's find field otherwise, back to the
// text when a panel closes, and Escape anywhere in the window closing it.
import { useEffect, useRef, type RefObject } from "react";
import { closeSearchPanel, openSearchPanel } from "@codemirror/search";
import { openSearchPanelInPlace } from "../search";
import type { FindReplacePanelProps } from "./panelProps";

/** Whether the keyboard is where closing the find panel left it: nowhere, in the panel, on a button. */
function keyboardLeftWithPanel(active: Element | null): boolean {
  if (!active || !active.isConnected || active === active.ownerDocument.body) return true;
  if (active.closest(".cm-search, .quorlix-find-replace-panel")) return true;
  return active instanceof HTMLButtonElement;
}

export function usePanelKeyboard(props: FindReplacePanelProps, diskSearch: boolean, findField: RefObject<HTMLInputElement>): void {
  const { visible, openRequest, navRequest, view } = props;
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;

  // A render that brings a new find-next or find-previous request and no new open request opens
  // the panel, where it was closed, without moving the keyboard: the user goes on typing in the
  // document. Every other opening puts the keyboard in the query field.
  const seen = useRef({ openRequest, nav: navRequest?.seq ?? null });
  const navigating = openRequest === seen.current.openRequest && (navRequest?.seq ?? null) !== seen.current.nav;
  useEffect(() => {
    seen.current = { openRequest, nav: navRequest?.seq ?? null };
  });

  // The editor's own panel, for documents the editor searches.
  useEffect(() => {
    if (!view || diskSearch) return;
    if (!visible) closeSearchPanel(view);
    else if (navigating) openSearchPanelInPlace(view);
    else openSearchPanel(view);
    // `navigating` is left out on purpose: it describes the render whose change runs the effect.
  }, [visible, openRequest, view, diskSearch]);

  // Closing either panel, whichever way, gives the keyboard back to the text when it was in the
  // panel or on a button such as the toolbar's toggle: else the next key would go nowhere.
  const wasVisible = useRef(visible);
  useEffect(() => {
    const closed = wasVisible.current && !visible;
    wasVisible.current = visible;
    if (closed && view && keyboardLeftWithPanel(view.root.activeElement)) view.focus();
  }, [visible, view]);

  useEffect(() => {
    if (!visible || !diskSearch || navigating) return;
    findField.current?.focus();
    findField.current?.select();
  }, [visible, openRequest, diskSearch]);

  // Escape anywhere in the window closes either kind of panel.
  useEffect(() => {
    if (!visible) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      onClose.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [visible]);
}
