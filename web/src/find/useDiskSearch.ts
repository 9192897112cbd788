// The large-file panel's search: the matches found on disk so far, 200 a page, which one is
// current, the status message, and showing a match in the loaded text. Results from disk drift
// from the editor text once the user edits, so a snapshot of the document's edit count records
// when they were known to line up.
import { useCallback, useEffect, useRef, useState } from "react";
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { errorText, isChangedOnDisk, searchFile, type SearchOptions, type SearchPosition } from "../native";
import { breaksFromRuns, setLineBreaks } from "../search";
import { matchLength, matchRange, matchesInPlace, type FoundMatch } from "./match";
import { messages } from "./messages";
import type { FindReplacePanelProps, NavRequest } from "./panelProps";

export interface Results {
  matches: FoundMatch[];
  nextOffset: number | null;
  nextResume: SearchPosition | null;
  current: number;
  message: string | null;
  /** The message says the file changed on disk; the panel offers Reload beside it. */
  reload: boolean;
  snapshot: { docId: string; seq: number } | null;
}

export const noResults: Results = { matches: [], nextOffset: null, nextResume: null, current: -1, message: null, reload: false, snapshot: null };

export const pageSize = 200;

/** What the async steps read: the values of the latest render, never those of the one that started them. */
export interface LiveValues {
  props: FindReplacePanelProps;
  query: string;
  replacement: string;
  options: SearchOptions;
  results: Results;
}

export interface DiskSearch {
  results: Results;
  live: { current: LiveValues };
  setResults(next: Results | ((r: Results) => Results)): void;
  setMessage(message: string | null): void;
  /** Says why a match is not where the search found it (see `useDiskSearch`). */
  notLinedUp(editedMessage: string, match: FoundMatch): void;
  /** Whether the results still line up with the document's text (its edit count is the snapshot's). */
  resultsValid(): boolean;
  /** The editor range of a match, after bringing its line into the loaded text. */
  locate(match: FoundMatch): Promise<{ from: number; to: number; after: string } | null>;
  showMatch(match: FoundMatch): Promise<void>;
  /** A fresh search from the top of the file, or the next page of the last one. */
  search(fresh: boolean): Promise<FoundMatch[]>;
  next(): Promise<void>;
  previous(): Promise<void>;
}

export function useDiskSearch(props: FindReplacePanelProps, options: SearchOptions, diskSearch: boolean): DiskSearch {
  const { visible, filePath, reads } = props;
  const [results, setResultsState] = useState<Results>(noResults);

  const live = useRef<LiveValues>({ props, query: props.query.search, replacement: props.query.replace, options, results });
  live.current.props = props;
  live.current.query = props.query.search;
  live.current.replacement = props.query.replace;
  live.current.options = options;
  // Results from a search of another file (the path changed meanwhile) are dropped.
  const generation = useRef(0);
  const setResults = useCallback((next: Results | ((r: Results) => Results)) => {
    const value = typeof next === "function" ? next(live.current.results) : next;
    live.current.results = value;
    setResultsState(value);
  }, []);
  const setMessage = useCallback((message: string | null) => setResults((r) => ({ ...r, message, reload: false })), [setResults]);
  /** A match that is not where the search found it, or not a match there: with unsaved edits the
   *  edits may have moved it; without, the file on disk is another version than the tab's. */
  const notLinedUp = useCallback(
    (editedMessage: string, match: FoundMatch) => {
      const p = live.current.props;
      // Past the part of a long line that is loaded, a match is not shown, and nothing changed.
      const doc = p.view?.state.doc;
      if (match.line === p.partialLine && doc && match.column + matchLength(match) > doc.line(doc.lines).length) {
        setMessage(messages.pastShownPart(match.line));
        return;
      }
      const dirty = p.getEditState?.(p.docId)?.dirty ?? true;
      if (dirty) {
        setMessage(editedMessage);
        return;
      }
      setResults((r) => ({ ...r, message: messages.changedOnDisk, reload: true }));
      p.onFileChanged?.();
    },
    [setMessage, setResults],
  );

  // Hidden panel, another document, or the file read again (a Reload): the results go, the query
  // and options stay. What they said of the version before, a Reload offered among it, is past.
  useEffect(() => {
    generation.current += 1;
    setResults(noResults);
  }, [filePath, reads, setResults]);
  useEffect(() => {
    if (!visible) {
      generation.current += 1;
      setResults(noResults);
    }
  }, [visible, setResults]);

  const resultsValid = useCallback((): boolean => {
    const p = live.current.props;
    if (!p.getEditState) return true;
    if (!p.docId) return false;
    const state = p.getEditState(p.docId);
    const snapshot = live.current.results.snapshot;
    return !!state && !!snapshot && snapshot.docId === p.docId && snapshot.seq === state.seq;
  }, []);

  const locate = useCallback(async (match: FoundMatch): Promise<{ from: number; to: number; after: string } | null> => {
    const p = live.current.props;
    const line = p.locateFileLine ? await p.locateFileLine(match.line) : match.line;
    const view = live.current.props.view;
    if (line === null || !view) return null;
    // A window's lines come without their breaks: the match says which kinds it takes in.
    if (p.degraded && match.lineBreaks) {
      const breaks = breaksFromRuns(view.state.doc, match.lineBreaks, line);
      if (breaks.length) view.dispatch({ effects: setLineBreaks.of({ breaks, whole: false }) });
    }
    return matchRange(view.state, line, match.column, matchLength(match));
  }, []);

  const showMatch = useCallback(
    async (match: FoundMatch) => {
      if (!live.current.props.view) return;
      try {
        const range = await locate(match);
        const view = live.current.props.view;
        if (!view) return;
        // Never select text that is not a match: the file searched may be another version than the text shown.
        const { query: q, options: o } = live.current;
        if (!range || matchesInPlace(view.state, range.from, range.to, q, o) === false) {
          notLinedUp(messages.cannotShow, match);
          return;
        }
        // Centred, as the editor's own search shows a match: scrolled in only as far as the match
        // itself, a long wrapped line would run on below the editor's edge.
        view.dispatch({
          selection: EditorSelection.range(range.from, range.to),
          effects: EditorView.scrollIntoView(EditorSelection.range(range.from, range.to), { y: "center" }),
        });
        view.focus();
      } catch (e) {
        setMessage(errorText(e));
      }
    },
    [locate, notLinedUp, setMessage],
  );

  const search = useCallback(
    async (fresh: boolean): Promise<FoundMatch[]> => {
      const { props: p, query: q, options: o } = live.current;
      if (!p.filePath || q === "") {
        setResults((r) => ({ ...r, matches: [], nextOffset: null, nextResume: null }));
        return [];
      }
      if (fresh && p.getEditState && p.docId) {
        const state = p.getEditState(p.docId);
        const keep = state && (!state.dirty || resultsValid());
        setResults((r) => ({ ...r, snapshot: keep && state ? { docId: p.docId, seq: state.seq } : null }));
      }
      const before = live.current.results;
      const ticket = generation.current;
      try {
        const reply = await searchFile(
          p.filePath,
          q,
          o,
          fresh ? 0 : (before.nextOffset ?? 0),
          pageSize,
          fresh ? null : before.nextResume,
          p.baseline ?? null,
        );
        if (ticket !== generation.current) return [];
        const matches = fresh ? reply.matches : [...live.current.results.matches, ...reply.matches];
        // Grown by an append, the file was searched in the text this tab holds: the matches are
        // good, and Reload takes the new lines in.
        const grown = reply.grown === true;
        const none = fresh && matches.length === 0;
        setResults((r) => ({
          ...r,
          matches,
          nextOffset: reply.nextOffset ?? null,
          nextResume: reply.nextResume ?? null,
          message: grown ? (none ? `${messages.noMatches} ${messages.grewOnDisk}` : messages.grewOnDisk) : none ? messages.noMatches : null,
          reload: grown,
          current: fresh ? (matches.length ? 0 : -1) : r.current,
        }));
        if (fresh && matches.length) void showMatch(matches[0]);
        return matches;
      } catch (e) {
        if (ticket !== generation.current) return [];
        if (isChangedOnDisk(e)) {
          // The matches listed were found in the version the file no longer is.
          setResults({ ...noResults, message: messages.changedOnDisk, reload: true });
          live.current.props.onFileChanged?.();
        } else setMessage(errorText(e));
        return [];
      }
    },
    [resultsValid, setResults, setMessage, showMatch],
  );

  const next = useCallback(async () => {
    const r = live.current.results;
    if (r.current + 1 < r.matches.length) {
      const current = r.current + 1;
      setResults((x) => ({ ...x, current }));
      await showMatch(r.matches[current]);
      return;
    }
    if (r.nextOffset === null) return;
    const count = r.matches.length;
    const all = await search(false);
    if (all.length > count) {
      setResults((x) => ({ ...x, current: count }));
      await showMatch(all[count]);
    }
  }, [search, setResults, showMatch]);

  const previous = useCallback(async () => {
    const r = live.current.results;
    if (r.current <= 0) return;
    const current = r.current - 1;
    setResults((x) => ({ ...x, current }));
    await showMatch(r.matches[current]);
  }, [setResults, showMatch]);

  return { results, live, setResults, setMessage, notLinedUp, resultsValid, locate, showMatch, search, next, previous };
}

/** Find next and previous from the action table, for a visible panel searching on disk. */
export function useDiskNavigation(disk: DiskSearch, navRequest: NavRequest | null, visible: boolean, diskSearch: boolean): void {
  const { live, search, next, previous } = disk;
  const lastNav = useRef<number | null>(navRequest?.seq ?? null);
  useEffect(() => {
    if (!navRequest || navRequest.seq === lastNav.current) return;
    lastNav.current = navRequest.seq;
    if (!visible || !diskSearch) return;
    if (navRequest.direction === "previous") {
      void previous();
      return;
    }
    const r = live.current.results;
    if (r.matches.length === 0 && r.nextOffset === null) void search(true);
    else void next();
  }, [live, navRequest, visible, diskSearch, next, previous, search]);
}
