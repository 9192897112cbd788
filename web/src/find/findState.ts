// The window's find state, which the App holds and the find panel follows: whether the panel is
// open, a counter of the requests that put the keyboard in its query field (find, find and
// replace), the last find-next or find-previous request, which opens the panel but leaves the
// keyboard alone, and the query with its options. The query is the window's, not a document's:
// every panel shows it, the editor's own and the large-file one, open or closed, in every tab.
import { useMemo, useState } from "react";
import { sameFindQuery, type FindQuery } from "../search";
import type { NavRequest } from "./panelProps";

const noQuery: FindQuery = { search: "", replace: "", isRegex: false, caseSensitive: false, wholeWord: false };

export interface FindState {
  visible: boolean;
  openRequest: number;
  navRequest: NavRequest | null;
  query: FindQuery;
}

export interface FindControls {
  /** Opens the panel and counts an open request (the query field takes the focus). */
  open(): void;
  /** The toolbar's toggle: shows or hides the panel without an open request. */
  toggle(): void;
  close(): void;
  /**
   * Counts a find-next or find-previous request, opening the panel where needed without an open
   * request: the keyboard stays where it is, so typing goes on where it was.
   */
  navigate(direction: NavRequest["direction"]): void;
  /** The query or its options changed in a panel; an equal query changes nothing. */
  setQuery(query: FindQuery): void;
}

export function useFindState(): [FindState, FindControls] {
  const [visible, setVisible] = useState(false);
  const [openRequest, setOpenRequest] = useState(0);
  const [navRequest, setNavRequest] = useState<NavRequest | null>(null);
  const [query, setQuery] = useState<FindQuery>(noQuery);
  const controls = useMemo<FindControls>(
    () => ({
      open: () => {
        setVisible(true);
        setOpenRequest((n) => n + 1);
      },
      toggle: () => setVisible((open) => !open),
      close: () => setVisible(false),
      navigate: (direction) => {
        setVisible(true);
        setNavRequest((last) => ({ direction, seq: (last?.seq ?? 0) + 1 }));
      },
      setQuery: (next) => setQuery((current) => (sameFindQuery(current, next) ? current : next)),
    }),
    [],
  );
  return [{ visible, openRequest, navRequest, query }, controls];
}
