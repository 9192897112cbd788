// Where the keyboard goes when a dialog or notice that holds it goes away: back to the field that
// had it before the dialog came (the document's text, the find field, ...) while that is still on
// the page, else to the active document's text. Without this the keyboard would fall to the
// page's body with the dialog's button, and the next keys would reach no document.
import { createContext, useContext, useLayoutEffect, useRef, type RefObject } from "react";

/** Gives the keyboard to the active document's text; the App provides it for every dialog. */
export const FocusHome = createContext<(() => void) | null>(null);

function takesText(element: Element): element is HTMLElement {
  if (!(element instanceof HTMLElement) || !element.isConnected) return false;
  if (element.isContentEditable || element instanceof HTMLTextAreaElement) return true;
  return element instanceof HTMLInputElement && !["button", "checkbox", "radio", "submit", "reset", "range", "color", "file"].includes(element.type);
}

/**
 * For a dialog rooted at `root`: when it goes away with the keyboard inside it (or nowhere),
 * the keyboard returns as above. `remember` false is for what never takes the keyboard when it
 * shows (a notice): only the document's text is then a place to return to.
 */
export function useFocusReturn(root: RefObject<HTMLElement>, remember = true): void {
  const home = useContext(FocusHome);
  const homeRef = useRef(home);
  homeRef.current = home;
  // Read while the dialog renders for the first time, before any of its effects moves the keyboard.
  const before = useRef<Element | null | undefined>(undefined);
  if (before.current === undefined) before.current = remember ? document.activeElement : null;

  // A layout effect's cleanup runs while the dialog is still in the page, so the keyboard is seen
  // where it is, and is moved before the dialog's elements go.
  useLayoutEffect(
    () => () => {
      const box = root.current;
      const active = document.activeElement;
      const held = !active || active === document.body || !active.isConnected || (!!box && box.contains(active));
      if (!held) return;
      const previous = before.current;
      if (previous && takesText(previous) && !box?.contains(previous)) previous.focus({ preventScroll: true });
      else homeRef.current?.();
    },
    [root],
  );
}
