// The window's find state, which the App holds and the find panel follows: whether the panel is
// open, a counter of the requests that put the keyboard in its query field, and the last
// find-next or find-previous request.
import { useMemo, useState } from "react";
import type { NavRequest } from "./FindReplacePanel";

export interface FindState {
  visible: boolean;
  openRequest: number;
  navRequest: NavRequest | null;
}

export interface FindControls {
  /** Opens the panel and counts an open request (the query field takes the focus). */
  open(): void;
  /** The toolbar's toggle: shows or hides the panel without an open request. */
  toggle(): void;
  close(): void;
  /** Counts a find-next or find-previous request. */
  navigate(direction: NavRequest["direction"]): void;
}

export function useFindState(): [FindState, FindControls] {
  const [visible, setVisible] = useState(false);
  const [openRequest, setOpenRequest] = useState(0);
  const [navRequest, setNavRequest] = useState<NavRequest | null>(null);
  const controls = useMemo<FindControls>(
    () => ({
      open: () => {
        setVisible(true);
        setOpenRequest((n) => n + 1);
      },
      toggle: () => setVisible((open) => !open),
      close: () => setVisible(false),
      navigate: (direction) => setNavRequest((last) => ({ direction, seq: (last?.seq ?? 0) + 1 })),
    }),
    [],
  );
  return [{ visible, openRequest, navRequest }, controls];
}
