// Find and replace for the active document. Most documents are searched by the editor's own
// search panel, which this component only opens and closes; documents whose text is not loaded
// whole, or is very long, are searched in the file on disk, 200 matches a page, and shown here.
// Results from disk drift from the editor text once the user edits, so every replacement checks
// that the results still line up (the edit count they were found at) and that the text in the
// range is still exactly one match, and says why when it refuses.
import { useCallback, useEffect, useRef, useState } from "react";
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { closeSearchPanel, openSearchPanel } from "@codemirror/search";
import { openSearchPanelInPlace, type FindQuery } from "../editor";
import { Replace, Search, X } from "lucide-react";
import {
  errorText,
  isChangedOnDisk,
  replaceInBuffer,
  searchFile,
  type DocumentBaseline,
  type SearchOptions,
  type SearchPosition,
} from "../native";
import {
  afterReplacement,
  matchLength,
  matchRange,
  matchesWholeText,
  replacedText,
  statusText,
  usesDiskSearch,
  type FoundMatch,
} from "./match";

export interface NavRequest {
  direction: "next" | "previous";
  seq: number;
}

export interface EditState {
  seq: number;
  dirty: boolean;
}

export interface FindReplacePanelProps {
  visible: boolean;
  openRequest: number;
  navRequest: NavRequest | null;
  view: EditorView | null;
  filePath: string | null;
  /** The version of the file the document holds; a search of another version fails as changed. */
  baseline?: DocumentBaseline | null;
  /** The length of the loaded text, in UTF-16 units. */
  fileSizeBytes: number;
  degraded: boolean;
  editBlockedReason: string | null;
  locateFileLine: ((fileLine: number) => Promise<number | null>) | null;
  content: string;
  docId: string;
  getEditState?: (docId: string) => EditState | null;
  onReplaceContent(text: string, sent: { docId: string; text: string }): boolean;
  /** The file on disk is no longer the version the document holds; answers nothing. */
  onFileChanged?: () => void;
  /** Reads the document again as the file is on disk (asking first where it has unsaved edits). */
  onReload?: () => void;
  onClose(): void;
  /** The window's query and options, which this panel shows and the editor's panel too. */
  query: FindQuery;
  onQueryChange(query: FindQuery): void;
}

export const messages = {
  noMatches: "No matches.",
  cannotShow: "Couldn't show this match here — the loaded text doesn't line up with the file on disk (unsaved edits?).",
  changedOnDisk: "The file changed on disk since this tab read it. Reload to search the file as it is now.",
  grewOnDisk: "The file grew on disk since this tab read it. Reload to search the new lines too.",
  readOnly: "This document is read-only.",
  findFirst: "Find a match first.",
  unsavedEdits:
    "This document has unsaved edits that may have moved its lines, so the on-disk search results can't be used to replace safely. Save first to replace using on-disk search results, then search again.",
  moved:
    "This match is no longer where the search found it (the text was edited since). Nothing was replaced — save, then search again.",
  linesChanged: "Replaced 1 occurrence. Line numbers changed — save, then search again.",
  replacedOne: "Replaced 1 occurrence.",
  replaceAllDegraded:
    "Replace All is unavailable for this large file: only part of it is loaded, so it would change some occurrences and silently skip the rest. Use Replace on each match.",
  changedDuringReplaceAll: "The document changed while Replace All was running, so nothing was replaced. Run Replace All again.",
} as const;

interface Results {
  matches: FoundMatch[];
  nextOffset: number | null;
  nextResume: SearchPosition | null;
  current: number;
  message: string | null;
  /** The message says the file changed on disk; the panel offers Reload beside it. */
  reload: boolean;
  snapshot: { docId: string; seq: number } | null;
}

const noResults: Results = { matches: [], nextOffset: null, nextResume: null, current: -1, message: null, reload: false, snapshot: null };

export const pageSize = 200;

/** Whether the keyboard is where closing the find panel left it: nowhere, in the panel, on a button. */
function keyboardLeftWithPanel(active: Element | null): boolean {
  if (!active || !active.isConnected || active === active.ownerDocument.body) return true;
  if (active.closest(".cm-search, .quorlix-find-replace-panel")) return true;
  return active instanceof HTMLButtonElement;
}

export function FindReplacePanel(props: FindReplacePanelProps) {
  const { visible, openRequest, navRequest, view, filePath, degraded } = props;
  const diskSearch = usesDiskSearch(filePath, degraded, props.fileSizeBytes);

  const query = props.query.search;
  const replacement = props.query.replace;
  const options: SearchOptions = {
    isRegex: props.query.isRegex,
    caseSensitive: props.query.caseSensitive,
    wholeWord: props.query.wholeWord,
  };
  const change = (part: Partial<FindQuery>) => props.onQueryChange({ ...props.query, ...part });
  const [results, setResultsState] = useState<Results>(noResults);
  const [replacingAll, setReplacingAll] = useState(false);

  // Async steps read the current values, never the ones of the render that started them.
  const live = useRef({ props, query, replacement, options, results, replacingAll });
  live.current.props = props;
  live.current.query = query;
  live.current.replacement = replacement;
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
    (editedMessage: string) => {
      const p = live.current.props;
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

  const findField = useRef<HTMLInputElement>(null);

  // Hidden panel, or another document: the results go, the query and options stay.
  useEffect(() => {
    generation.current += 1;
    setResults(noResults);
  }, [filePath, setResults]);
  useEffect(() => {
    if (!visible) {
      generation.current += 1;
      setResults(noResults);
    }
  }, [visible, setResults]);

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
      live.current.props.onClose();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [visible]);

  const resultsValid = useCallback((): boolean => {
    const p = live.current.props;
    if (!p.getEditState) return true;
    if (!p.docId) return false;
    const state = p.getEditState(p.docId);
    const snapshot = live.current.results.snapshot;
    return !!state && !!snapshot && snapshot.docId === p.docId && snapshot.seq === state.seq;
  }, []);

  /** The editor range of a match, after bringing its line into the loaded text. */
  const locate = useCallback(async (match: FoundMatch): Promise<{ from: number; to: number } | null> => {
    const p = live.current.props;
    const line = p.locateFileLine ? await p.locateFileLine(match.line) : match.line;
    const view = live.current.props.view;
    if (line === null || !view) return null;
    const doc = view.state.doc;
    return matchRange({ lines: doc.lines, length: doc.length, line: (n) => doc.line(n) }, line, match.column, matchLength(match));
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
        if (!range || matchesWholeText(view.state.doc.sliceString(range.from, range.to), q, o) === false) {
          notLinedUp(messages.cannotShow);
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

  // Find next and previous from the action table.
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
  }, [navRequest, visible, diskSearch, next, previous, search]);

  const replaceOne = useCallback(async () => {
    const { props: p, query: q, options: o, replacement: with_ } = live.current;
    const view = p.view;
    if (q === "" || !view) return;
    if (p.editBlockedReason || view.state.readOnly) {
      setMessage(p.editBlockedReason ?? messages.readOnly);
      return;
    }
    const r = live.current.results;
    const match = r.current >= 0 ? r.matches[r.current] : undefined;
    if (!match) {
      setMessage(messages.findFirst);
      return;
    }
    if (!resultsValid()) {
      setMessage(messages.unsavedEdits);
      return;
    }
    try {
      const range = await locate(match);
      if (!range) {
        notLinedUp(messages.moved);
        return;
      }
      if (!resultsValid()) {
        setMessage(messages.unsavedEdits);
        return;
      }
      const shown = live.current.props.view;
      if (!shown) return;
      const docBefore = shown.state.doc;
      const found = docBefore.sliceString(range.from, range.to);
      const check = matchesWholeText(found, q, o);
      let inserted = with_;
      let counts = check === true;
      if (o.isRegex && check !== false) {
        const reply = await replaceInBuffer(found, q, o, with_, 0, false);
        counts = reply.replacedCount > 0;
        inserted = reply.content;
      }
      const now = live.current.props.view;
      if (now !== shown || now.state.doc !== docBefore) {
        setMessage(messages.moved);
        return;
      }
      if (!counts) {
        notLinedUp(messages.moved);
        return;
      }
      const docId = live.current.props.docId;
      const seqBefore = live.current.props.getEditState?.(docId)?.seq;
      shown.dispatch({
        changes: { from: range.from, to: range.to, insert: inserted },
        selection: EditorSelection.cursor(range.from + inserted.length),
        scrollIntoView: true,
        userEvent: "input.replace",
      });
      if (/[\r\n]/.test(found) || /[\r\n]/.test(inserted)) {
        setResults({ ...noResults, message: messages.linesChanged });
        return;
      }
      const seqAfter = live.current.props.getEditState?.(docId)?.seq;
      const latest = live.current.results;
      const snapshot =
        latest.snapshot &&
        latest.snapshot.docId === docId &&
        seqBefore !== undefined &&
        seqAfter !== undefined &&
        latest.snapshot.seq === seqBefore &&
        seqAfter === seqBefore + 1
          ? { docId, seq: seqAfter }
          : latest.snapshot;
      const index = latest.matches.indexOf(match);
      const matches = index >= 0 ? afterReplacement(latest.matches, index, inserted.length - found.length) : latest.matches;
      const current = Math.min(index >= 0 ? index : latest.current, matches.length - 1);
      setResults({ ...latest, snapshot, matches, current, message: messages.replacedOne, reload: false });
      if (current >= 0) await showMatch(matches[current]);
    } catch (e) {
      setMessage(errorText(e));
    }
  }, [locate, notLinedUp, resultsValid, setMessage, setResults, showMatch]);

  const replaceAll = useCallback(async () => {
    const { props: p, query: q, options: o, replacement: with_ } = live.current;
    if (q === "") return;
    if (p.degraded) {
      setMessage(messages.replaceAllDegraded);
      return;
    }
    if (p.editBlockedReason) {
      setMessage(p.editBlockedReason);
      return;
    }
    if (live.current.replacingAll) return;
    const text = p.view ? p.view.state.doc.toString() : p.content;
    const docId = p.docId;
    live.current.replacingAll = true;
    setReplacingAll(true);
    try {
      const reply = await replaceInBuffer(text, q, o, with_, 0, true);
      const applied = live.current.props.onReplaceContent(reply.content, { docId, text });
      if (!applied) setMessage(messages.changedDuringReplaceAll);
      else setResults({ ...noResults, message: replacedText(reply.replacedCount) });
    } catch (e) {
      setMessage(errorText(e));
    } finally {
      live.current.replacingAll = false;
      setReplacingAll(false);
    }
  }, [setMessage, setResults]);

  if (!visible || !diskSearch) return null;

  const status = statusText(results.matches.length, results.current, results.nextOffset !== null, results.message);
  const option = (key: keyof SearchOptions, label: string) => (
    <label>
      <input type="checkbox" checked={options[key]} onChange={(e) => change({ [key]: e.target.checked })} />
      {label}
    </label>
  );
  return (
    <div className="quorlix-find-replace-panel" role="search" aria-label="Find and replace (large file)">
      <div className="quorlix-find-replace-row">
        <Search size={14} aria-hidden="true" />
        <input
          ref={findField}
          type="text"
          aria-label="Find"
          placeholder="Find (large file — searched on disk)"
          spellCheck={false}
          value={query}
          onChange={(e) => change({ search: e.target.value })}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void search(true);
            }
          }}
        />
        <button type="button" className="quorlix-toolbar-btn clickable" aria-label="Search" onClick={() => void search(true)}>
          Find
        </button>
        <button
          type="button"
          className="quorlix-toolbar-btn clickable"
          aria-label="Next match"
          disabled={results.matches.length === 0 && results.nextOffset === null}
          onClick={() => void next()}
        >
          Next
        </button>
        <span className="quorlix-find-replace-status" role="status">
          {status}
        </span>
        {results.reload && props.onReload && (
          <button type="button" className="quorlix-toolbar-btn clickable" onClick={() => props.onReload?.()}>
            Reload
          </button>
        )}
        <button
          type="button"
          className="quorlix-toolbar-btn clickable quorlix-find-replace-close"
          aria-label="Close find/replace"
          onClick={props.onClose}
        >
          <X size={14} aria-hidden="true" />
        </button>
      </div>
      <div className="quorlix-find-replace-row">
        <Replace size={14} aria-hidden="true" />
        <input
          type="text"
          aria-label="Replace with"
          placeholder="Replace with"
          spellCheck={false}
          value={replacement}
          onChange={(e) => change({ replace: e.target.value })}
        />
        <button type="button" className="quorlix-toolbar-btn clickable" onClick={() => void replaceOne()}>
          Replace
        </button>
        <button
          type="button"
          className="quorlix-toolbar-btn clickable"
          disabled={degraded || replacingAll}
          title={degraded ? messages.replaceAllDegraded : undefined}
          onClick={() => void replaceAll()}
        >
          Replace All
        </button>
      </div>
      {degraded && (
        <div className="quorlix-find-replace-row quorlix-find-replace-note" role="note">
          {messages.replaceAllDegraded}
        </div>
      )}
      <div className="quorlix-find-replace-row quorlix-find-replace-options">
        {option("isRegex", "Regex")}
        {option("caseSensitive", "Case sensitive")}
        {option("wholeWord", "Whole word")}
      </div>
    </div>
  );
}
