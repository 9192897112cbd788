// The paging of files too large to load whole: which lines to fetch as the editor scrolls, how
// fetched lines merge into a window the user may have edited, and where a file line sits in
// the edited buffer. Pure functions; the App's loader drives them.
import type { EditorChange } from "../editor";

export interface WindowLimits {
  /** Lines kept beyond the visible range on each side; the distance from an edge that starts a fetch. */
  overscan: number;
  /** The size a grown window is trimmed back to. */
  maxLines: number;
  /** The least lines fetched per step, and the distance beyond which a desired range counts as far. */
  fetchChunk: number;
}

export const windowLimits: WindowLimits = { overscan: 250, maxLines: 4000, fetchChunk: 1000 };

/** With unsaved edits, a jump farther than this from the window is refused (the window would grow without bound). */
export const farJumpEditLimit = 20_000;

export interface LineRange {
  start: number;
  end: number;
}

export interface WindowView {
  window: LineRange;
  original: readonly string[];
  text: string;
}

export type WindowPlan =
  | { kind: "reset"; fetch: LineRange; next: LineRange }
  | { kind: "extend"; fetchBefore: LineRange | null; fetchAfter: LineRange | null; next: LineRange }
  | { kind: "noop"; next: LineRange };

export interface WindowStep {
  view: WindowView;
  changes: EditorChange[];
  progress: boolean;
}

export function clampLine(line: number, lineCount: number | null): number {
  const low = Math.max(0, line);
  return lineCount === null ? low : Math.min(low, lineCount);
}

export function bufferLinesOf(view: WindowView): string[] {
  if (view.text === "" && view.original.length === 0) return [];
  return view.text.split("\n");
}

/** The file lines the editor wants, from its viewport report in buffer lines. */
export function desiredRange(window: LineRange, first: number, end: number, bufferLineCount: number): LineRange {
  const clamp = (n: number) => Math.min(window.end, Math.max(window.start, n));
  const start = clamp(window.start + first);
  // Counted from the window's bottom, so edits in between shift neither edge.
  const stop = clamp(window.end - (bufferLineCount - end));
  return { start, end: Math.max(start, stop) };
}

export function planWindowReset(range: LineRange, lineCount: number | null, limits: WindowLimits = windowLimits): WindowPlan {
  const start = clampLine(range.start - limits.overscan, lineCount);
  const end = Math.max(start, clampLine(range.end + limits.overscan, lineCount));
  const fetch = { start, end };
  return { kind: "reset", fetch, next: fetch };
}

export function trimWindow(grown: LineRange, desired: LineRange, limits: WindowLimits = windowLimits): LineRange {
  const keepFrom = Math.max(0, desired.start - limits.overscan);
  const keepTo = desired.end + limits.overscan;
  let { start, end } = grown;
  while (end - start > limits.maxLines) {
    const front = Math.max(0, keepFrom - start);
    const back = Math.max(0, end - keepTo);
    if (front === 0 && back === 0) break;
    const over = end - start - limits.maxLines;
    if (front >= back) start += Math.min(front, over);
    else end -= Math.min(back, over);
  }
  return { start, end };
}

export function planWindowStep(
  window: LineRange,
  desired: LineRange,
  lineCount: number | null,
  limits: WindowLimits = windowLimits,
): WindowPlan {
  const d = { start: clampLine(desired.start, lineCount), end: clampLine(desired.end, lineCount) };
  if (d.start - window.end > limits.fetchChunk || window.start - d.end > limits.fetchChunk)
    return planWindowReset(d, lineCount, limits);
  const fetchBefore =
    window.start > 0 && d.start - window.start < limits.overscan
      ? { start: Math.max(0, Math.min(window.start - limits.fetchChunk, d.start - limits.overscan)), end: window.start }
      : null;
  const fetchAfter =
    (lineCount === null || window.end < lineCount) && window.end - d.end < limits.overscan
      ? { start: window.end, end: clampLine(Math.max(window.end + limits.fetchChunk, d.end + limits.overscan), lineCount) }
      : null;
  if (!fetchBefore && !fetchAfter) return { kind: "noop", next: window };
  const grown = { start: fetchBefore?.start ?? window.start, end: fetchAfter?.end ?? window.end };
  return { kind: "extend", fetchBefore, fetchAfter, next: trimWindow(grown, d, limits) };
}

export interface UnchangedLines {
  headFile: number;
  headBuffer: number;
  tailFile: number;
  tailBuffer: number;
}

/** Leading and trailing lines the user has not changed; head and tail may overlap. */
export function matchUnchangedLines(buffer: readonly string[], original: readonly string[]): UnchangedLines {
  const shorter = Math.min(buffer.length, original.length);
  let head = 0;
  while (head < shorter && buffer[head] === original[head]) head++;
  let tail = 0;
  while (tail < shorter && buffer[buffer.length - 1 - tail] === original[original.length - 1 - tail]) tail++;
  return { headFile: head, headBuffer: head, tailFile: tail, tailBuffer: tail };
}

export function isWindowClean(view: WindowView): boolean {
  const buffer = bufferLinesOf(view);
  const m = matchUnchangedLines(buffer, view.original);
  return m.headFile === view.original.length && m.headBuffer === buffer.length;
}

export function mergeWindow(
  view: WindowView,
  before: readonly string[] | null,
  after: readonly string[] | null,
  target: LineRange,
): WindowStep {
  const P = before ?? [];
  const A = after ?? [];
  const O = view.original;
  const B = bufferLinesOf(view);
  const span = { start: view.window.start - P.length, end: view.window.end + A.length };
  const g = Math.max(0, target.start - span.start);
  const s = Math.max(0, span.end - target.end);
  const dropP = Math.min(g, P.length);
  const dropA = Math.min(s, A.length);
  const m = matchUnchangedLines(B, O);
  let dropHead = Math.min(g - dropP, m.headFile);
  let dropTail = Math.min(s - dropA, m.tailFile, O.length - dropHead);

  const invalid = () => {
    const keptBuffer = B.length - dropHead - dropTail;
    const keptOriginal = O.length - dropHead - dropTail;
    if (keptBuffer < 0) return true;
    if (keptBuffer === 0 && keptOriginal > 0) return true;
    const nothingLeft = keptOriginal + (P.length - dropP) + (A.length - dropA) === 0;
    return nothingLeft && keptBuffer === 1 && B[dropHead] === "";
  };
  while (invalid() && (dropHead > 0 || dropTail > 0)) {
    if (dropTail > 0) dropTail--;
    else dropHead--;
  }

  const keptP = P.slice(dropP);
  const keptA = A.slice(0, A.length - dropA);
  const keptB = B.slice(dropHead, B.length - dropTail);
  const next: WindowView = {
    window: { start: span.start + dropP + dropHead, end: span.end - dropA - dropTail },
    original: [...keptP, ...O.slice(dropHead, O.length - dropTail), ...keptA],
    text: [...keptP, ...keptB, ...keptA].join("\n"),
  };

  const changes: EditorChange[] = [];
  if (keptB.length > 0) {
    let headEnd = 0;
    for (let i = 0; i < dropHead; i++) headEnd += B[i].length + 1;
    const headInsert = keptP.map((l) => l + "\n").join("");
    if (headEnd > 0 || headInsert !== "") changes.push({ from: 0, to: headEnd, insert: headInsert });
    let tailFrom = headEnd;
    for (const line of keptB) tailFrom += line.length + 1;
    tailFrom -= 1;
    const tailInsert = keptA.length > 0 ? "\n" + keptA.join("\n") : "";
    if (tailFrom < view.text.length || tailInsert !== "")
      changes.push({ from: tailFrom, to: view.text.length, insert: tailInsert });
  } else if (next.text !== view.text) {
    changes.push({ from: 0, to: view.text.length, insert: next.text });
  }
  const progress = P.length > 0 || A.length > 0 || dropHead > 0 || dropTail > 0;
  return { view: next, changes, progress };
}

export function replaceWindow(view: WindowView, start: number, lines: readonly string[]): WindowStep {
  const text = lines.join("\n");
  return {
    view: { window: { start, end: start + lines.length }, original: [...lines], text },
    changes: text === view.text ? [] : [{ from: 0, to: view.text.length, insert: text }],
    progress: true,
  };
}

/**
 * The window's last line read again: a file that grows may have held it unfinished (a writer's
 * half line, a character cut in two), and the lines it appends go on after it. Replaced when the
 * user has not changed it, keeping what did not change so that a cursor in it stays.
 */
export function refreshLastLine(view: WindowView, fresh: string): WindowStep {
  const O = view.original;
  const B = bufferLinesOf(view);
  const old = O[O.length - 1];
  if (O.length === 0 || old === fresh || B[B.length - 1] !== old) return { view, changes: [], progress: false };
  let p = 0;
  while (p < old.length && p < fresh.length && old.charCodeAt(p) === fresh.charCodeAt(p)) p++;
  const lastStart = view.text.length - old.length;
  const text = view.text.slice(0, lastStart) + fresh;
  return {
    view: { window: view.window, original: [...O.slice(0, -1), fresh], text },
    changes: [{ from: lastStart + p, to: view.text.length, insert: fresh.slice(p) }],
    progress: true,
  };
}

/** The buffer line (0-based) that shows a file line, through the unchanged head and tail. */
export function bufferLineOf(view: WindowView, fileLine: number): number {
  const B = bufferLinesOf(view);
  const m = matchUnchangedLines(B, view.original);
  const i = fileLine - view.window.start;
  let line: number;
  if (i < m.headFile) line = i;
  else {
    const d = view.window.end - fileLine;
    line = d <= m.tailFile ? B.length - d : m.headBuffer + (i - m.headFile);
  }
  return Math.min(Math.max(0, line), Math.max(0, B.length - 1));
}

/** Distance of a file line from the window, counted as the far-jump rule counts it. */
export function farJumpDistance(window: LineRange, fileLine: number): number {
  return fileLine < window.start ? window.start - fileLine : fileLine - window.end + 1;
}

/** A clean buffer's jump: a reset around the line, as long as the current window. */
export function planFarJump(window: LineRange, fileLine: number, lineCount: number | null, limits: WindowLimits = windowLimits): WindowPlan {
  const length = Math.max(1, window.end - window.start);
  return planWindowReset({ start: fileLine, end: fileLine + length }, lineCount, limits);
}

/** The range to fetch to reach a line outside an edited window, so that nothing is dropped. */
export function farJumpFetch(window: LineRange, fileLine: number, limits: WindowLimits = windowLimits): LineRange {
  return fileLine < window.start
    ? { start: Math.max(0, fileLine - limits.overscan), end: window.start }
    : { start: window.end, end: fileLine + limits.overscan };
}

export function farJumpRefusal(fileLine: number, locale?: string): string {
  const n = new Intl.NumberFormat(locale).format(fileLine + 1);
  return `Line ${n} is far outside the loaded part of this large file, which has unsaved changes. Save first, then go to the line.`;
}

/**
 * Why an edited window cannot reach a line: `longLine` lies between them, too long to load whole.
 * Shown in part, it may only end a window, so the window cannot go on past it without dropping
 * the edits; once saved, the jump starts a new window at the line.
 */
export function pastLongLineRefusal(fileLine: number, longLine: number, locale?: string): string {
  const format = new Intl.NumberFormat(locale);
  return `Line ${format.format(fileLine + 1)} lies beyond line ${format.format(longLine + 1)}, which is too long to load whole, and this large file has unsaved changes. Save first, then go to the line.`;
}

/** Where a fetched range ends, and how many bytes of its last line it holds when that line is shown in part. */
export interface FetchedEnd {
  end: number;
  shown: number | null;
}

export function rangeEnd(range: { lines: string[]; lastLineShownBytes?: number }, start: number): FetchedEnd {
  return { end: start + range.lines.length, shown: range.lastLineShownBytes ?? null };
}

/**
 * Whether the last line of a window after a step is shown in part: as the range fetched at the
 * new end says, else kept from before when the window still ends where it did, else whole.
 */
export function lastLineShown(oldEnd: number, oldShown: number | null, newEnd: number, fetched: FetchedEnd | null): number | null {
  if (fetched?.end === newEnd) return fetched.shown;
  return newEnd === oldEnd ? oldShown : null;
}

/**
 * The lines fetched to go before a window, or none when the reply stopped short of `end`, the
 * window's start (a line too long for one read lies in between): lines placed there would stand
 * under the wrong line numbers, and a line shown in part may only end a window.
 */
export function wholeBefore(range: { startLine: number; lines: string[]; lastLineShownBytes?: number }, end: number): string[] | null {
  return range.startLine + range.lines.length !== end || range.lastLineShownBytes !== undefined ? null : range.lines;
}
