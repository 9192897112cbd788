// Changes the page makes to the editor text from outside the editor (paging, reloads, the
// App's own text). They are never the user's edits: they carry an annotation so they are not
// reported back, never become undo steps, and keep the undo history only when it can be shown
// to replay — otherwise the history is emptied rather than left mapped through text it can't
// rebuild.
import {
  Annotation,
  Compartment,
  EditorSelection,
  EditorState,
  Transaction,
  type ChangeDesc,
  type ChangeSet,
  type ChangeSpec,
  type Extension,
} from "@codemirror/state";
import { history, redo, redoDepth, undo, undoDepth } from "@codemirror/commands";
import { EditorView } from "@codemirror/view";

export interface EditorChange {
  from: number;
  to: number;
  insert: string;
}

/** Marks a transaction as made from outside the editor. */
export const externalChangeAnnotation = Annotation.define<boolean>();

/** Holds the history extension; reconfiguring it to nothing and back empties the history. */
export const historyCompartment = new Compartment();

export function historyExtension(): Extension {
  return history();
}

/** Beyond these the replay test is not attempted and the history is emptied instead. */
export const maxReplayedEntries = 200;
export const historyReplayLimit = 400;

/** One change that turns `a` into `b`: common prefix and suffix kept, the middle replaced. */
export function minimalChange(a: string, b: string): EditorChange {
  const shorter = Math.min(a.length, b.length);
  let p = 0;
  while (p < shorter && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  let s = 0;
  const maxSuffix = shorter - p;
  while (s < maxSuffix && a.charCodeAt(a.length - 1 - s) === b.charCodeAt(b.length - 1 - s)) s++;
  return { from: p, to: a.length - s, insert: b.slice(p, b.length - s) };
}

function isPureInsertion(c: EditorChange): boolean {
  return c.from === c.to;
}

function isPureDeletion(c: EditorChange): boolean {
  return c.insert.length === 0;
}

function historyDepth(state: EditorState, which: "undo" | "redo"): number {
  return which === "undo" ? undoDepth(state) : redoDepth(state);
}

function runWithoutView(state: EditorState, which: "undo" | "redo"): EditorState | null {
  let next: EditorState | null = null;
  const command = which === "undo" ? undo : redo;
  const ran = command({ state, dispatch: (tr: Transaction) => (next = tr.state) });
  return ran ? next : null;
}

/**
 * Replays every undo step, then every redo step, on copies of the states before and after an
 * insertion of `head` characters at the start and `tail` at the end; each step of the later
 * state must give the earlier state's text framed by the inserted parts.
 */
export function historyReplays(before: EditorState, after: EditorState, head: number, tail: number): boolean {
  if (undoDepth(before) + redoDepth(before) > maxReplayedEntries) return false;
  const afterText = after.doc.toString();
  const prefix = afterText.slice(0, head);
  const suffix = afterText.slice(afterText.length - tail);
  let earlier = before;
  let later = after;
  let steps = 0;
  for (const which of ["undo", "redo"] as const) {
    while (historyDepth(earlier, which) > 0) {
      steps += 1;
      if (steps > historyReplayLimit) return false;
      if (historyDepth(later, which) !== historyDepth(earlier, which)) return false;
      const e = runWithoutView(earlier, which);
      const l = runWithoutView(later, which);
      if (!e || !l) return false;
      earlier = e;
      later = l;
      if (later.doc.toString() !== prefix + earlier.doc.toString() + suffix) return false;
    }
    if (historyDepth(later, which) !== 0) return false;
  }
  return true;
}

export interface KeepHistoryOptions {
  resetHistory?: boolean;
  /**
   * "keep-lines" maps the selection so that it stays on the lines it was on: after lines
   * inserted exactly at it, before lines appended at the end of the text.
   */
  selectionMapping?: "keep-lines";
}

/**
 * The selection mapped so that a cursor stays on its line: lines a pager puts above the window
 * go before it, lines a growing file brings go after it, even when the cursor sits at the very
 * end (where Ctrl+End leaves it), so that taking in new lines never moves it.
 */
export function selectionKeepingLines(selection: EditorSelection, changes: ChangeSet, docLength: number): EditorSelection {
  let appended = false;
  changes.iterChanges((from, to, _fromB, _toB, inserted) => {
    if (from === docLength && to === docLength && inserted.length > 0) appended = true;
  });
  const map = (pos: number) => changes.mapPos(pos, appended && pos === docLength ? -1 : 1);
  return EditorSelection.create(
    selection.ranges.map((r) => EditorSelection.range(map(r.anchor), map(r.head))),
    selection.mainIndex,
  );
}

/** The transactions that apply the changes, in order; the history is kept only when it replays. */
export function applyChangesKeepingHistory(
  state: EditorState,
  changes: readonly EditorChange[],
  annotations: readonly Annotation<unknown>[],
  options: KeepHistoryOptions = {},
): Transaction[] {
  const out: Transaction[] = [];
  let change: Transaction | null = null;
  if (changes.length > 0) {
    const changeSet = state.changes(changes as ChangeSpec[]);
    change = state.update({
      changes: changeSet,
      annotations: [...annotations],
      selection: options.selectionMapping === "keep-lines" ? selectionKeepingLines(state.selection, changeSet, state.doc.length) : undefined,
    });
    out.push(change);
  }
  if (undoDepth(state) === 0 && redoDepth(state) === 0 && !options.resetHistory) return out;

  if (!options.resetHistory && change && state.doc.length > 0) {
    const end = state.doc.length;
    let head = 0;
    let tail = 0;
    let insertionsAtEnds = true;
    for (const c of changes) {
      if (!isPureInsertion(c)) insertionsAtEnds = false;
      else if (c.from === 0) head += c.insert.length;
      else if (c.from === end) tail += c.insert.length;
      else insertionsAtEnds = false;
    }
    if (insertionsAtEnds && historyReplays(state, change.state, head, tail)) return out;
  }

  const base = change ? change.state : state;
  const off = base.update({ effects: historyCompartment.reconfigure([]), annotations: [...annotations] });
  const on = off.state.update({ effects: historyCompartment.reconfigure(historyExtension()), annotations: [...annotations] });
  out.push(off, on);
  return out;
}

/**
 * Where the first line on screen (starting at `top`) sits after the changes, or null when no
 * change moved it. Text removed above it counts as much as text inserted: the editor pins a view
 * scrolled to the very bottom there instead of keeping its lines, and a pager trimming the top of
 * such a view would then see its bottom edge again and fetch forever. Text inserted exactly at
 * `top` goes above the line.
 */
export function keptTopAfter(changes: readonly EditorChange[], mapping: ChangeDesc, top: number): number | null {
  const moved = changes.some((c) => c.from < top || (c.from === top && c.insert.length > 0));
  return moved ? mapping.mapPos(top, 1) : null;
}

export interface ExternalChangeOptions {
  keepPlace?: boolean;
  resetHistory?: boolean;
}

/** Applies the changes as one external batch; see the file comment. */
export function dispatchExternalChanges(
  view: EditorView,
  changes: readonly EditorChange[],
  options: ExternalChangeOptions = {},
): void {
  const keepPlace = !!options.keepPlace && changes.every((c) => isPureInsertion(c) || isPureDeletion(c));
  // The line at the top edge and how far into it the view is scrolled: a long wrapped line is
  // often cut by the edge, and putting its start at the top would push the rest down by a row
  // or more.
  let top: { pos: number; into: number } | null = null;
  if (keepPlace) {
    // A layout read first lets the view run the measure it has scheduled: a scroll dispatched
    // just before (a found match shown after a far jump) moves the view only there, and the
    // place to keep is the one that scroll gives, not the one it is about to leave.
    view.lineBlockAtHeight(0);
    const height = Math.max(0, view.scrollDOM.scrollTop - view.documentPadding.top);
    const block = view.lineBlockAtHeight(height);
    top = { pos: block.from, into: Math.max(0, height - block.top) };
  }
  const trs = applyChangesKeepingHistory(
    view.state,
    changes,
    [externalChangeAnnotation.of(true), Transaction.addToHistory.of(false)],
    { resetHistory: options.resetHistory, selectionMapping: keepPlace ? "keep-lines" : undefined },
  );
  if (trs.length === 0) return;
  view.dispatch(trs);
  if (top !== null && changes.length > 0) {
    const mapped = keptTopAfter(changes, trs[0].changes, top.pos);
    if (mapped !== null) view.dispatch({ effects: EditorView.scrollIntoView(mapped, { y: "start", yMargin: -top.into }) });
  }
}

/** Where the main cursor stands, when it is on the text's last line: the column (0-based) a follow keeps; else null. */
export function lastLineColumn(state: EditorState): number | null {
  const doc = state.doc;
  const line = doc.lineAt(state.selection.main.head);
  return line.number === doc.lines && state.selection.main.empty ? state.selection.main.head - line.from : null;
}

/**
 * After lines came in at the end of a text whose cursor was on its last line: the cursor goes on
 * to the new last line (at `column`, or its end when shorter) and the view shows it, as `tail -f`
 * shows the newest line.
 */
export function followToLastLine(view: EditorView, column: number): void {
  const last = view.state.doc.line(view.state.doc.lines);
  const head = last.from + Math.min(column, last.length);
  view.dispatch({ selection: EditorSelection.cursor(head), effects: EditorView.scrollIntoView(head, { y: "nearest" }) });
}
