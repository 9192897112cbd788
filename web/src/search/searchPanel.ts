// The editor's search panel as the window has it: one query and one set of options for every
// document, which each editor state takes on when it is shown, and opening the panel without the
// side effects of its own open command, for openings the user did not ask to type in: a
// find-next that opens it, or a state swap that keeps it.
import { type EditorState } from "@codemirror/state";
import { type EditorView } from "@codemirror/view";
import { getSearchQuery, openSearchPanel, searchPanelOpen, setSearchQuery, SearchQuery } from "@codemirror/search";

/** The window's query: the same in the editor's panel and in the large-file panel. */
export interface FindQuery {
  search: string;
  replace: string;
  isRegex: boolean;
  caseSensitive: boolean;
  wholeWord: boolean;
}

export function sameFindQuery(a: FindQuery, b: FindQuery): boolean {
  return (
    a.search === b.search &&
    a.replace === b.replace &&
    a.isRegex === b.isRegex &&
    a.caseSensitive === b.caseSensitive &&
    a.wholeWord === b.wholeWord
  );
}

/** The query an editor state's search panel holds, as the window names it. */
export function findQueryOf(state: EditorState): FindQuery {
  const q = getSearchQuery(state);
  return { search: q.search, replace: q.replace, isRegex: q.regexp, caseSensitive: q.caseSensitive, wholeWord: q.wholeWord };
}

/** The window's query for a state's search panel, keeping the state's own way of reading escapes. */
export function searchQueryFor(state: EditorState, query: FindQuery): SearchQuery {
  return new SearchQuery({
    search: query.search,
    replace: query.replace,
    regexp: query.isRegex,
    caseSensitive: query.caseSensitive,
    wholeWord: query.wholeWord,
    literal: getSearchQuery(state).literal,
  });
}

/** Gives the view's search the window's query, where it holds another; the panel shows it if open. */
export function syncSearchQuery(view: EditorView, query: FindQuery): void {
  if (sameFindQuery(findQueryOf(view.state), query)) return;
  view.dispatch({ effects: setSearchQuery.of(searchQueryFor(view.state, query)) });
}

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
