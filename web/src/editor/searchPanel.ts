// Opening the editor's search panel without the side effects of its own open command, for
// openings the user did not ask to type in: a find-next that opens it, or a state swap that keeps it.
import { type EditorView } from "@codemirror/view";
import { getSearchQuery, openSearchPanel, searchPanelOpen, setSearchQuery, type SearchQuery } from "@codemirror/search";

/**
 * Opens the search panel, if it is closed, showing `query` (the state's own by default: the open
 * command would take the selection instead) and giving the keyboard back to `focused` (what has
 * it now by default) when that is still on the page; else the panel's query field keeps it.
 */
export function openSearchPanelInPlace(
  view: EditorView,
  query: SearchQuery = getSearchQuery(view.state),
  focused: Element | null = view.root.activeElement,
): void {
  if (searchPanelOpen(view.state)) return;
  openSearchPanel(view);
  view.dispatch({ effects: setSearchQuery.of(query) });
  if (focused === view.contentDOM) view.focus();
  else if (focused instanceof HTMLElement && focused.isConnected) focused.focus({ preventScroll: true });
}
