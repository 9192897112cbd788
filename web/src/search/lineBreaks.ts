// The line breaks of a document whose file mixes line endings. The editor holds every break as
// one line break; a break unlike the file's own (its `searchLineBreak`) is marked at its line's
// end, so that the search reads the text as the file holds it. Marks follow the text through
// edits and undo; a break typed or pasted takes the file's own ending, and a replacement's CR
// keeps its kind, as the replace of the disk search writes it.
import { Facet, MapMode, RangeSet, RangeValue, StateEffect, StateField, type ChangeSpec, type EditorState, type Extension, type Range, type Text, type Transaction } from "@codemirror/state";
import { invertedEffects } from "@codemirror/commands";
import { getSearchQuery } from "@codemirror/search";

/** The document's line break as its file has it ("\n", "\r\n" or "\r"); the search runs over that text. */
export const searchLineBreak = Facet.define<string, string>({ combine: (values) => values[values.length - 1] ?? "\n" });

/** A break unlike the file's own: "\n", "\r\n" or "\r". */
class BreakMark extends RangeValue {
  // Inserting at the line's end puts text before the break; deleting the break drops its mark.
  override startSide = 1;
  override endSide = 1;
  override point = true;
  override mapMode = MapMode.TrackAfter;

  constructor(readonly text: string) {
    super();
  }

  override eq(other: RangeValue): boolean {
    return other instanceof BreakMark && other.text === this.text;
  }

  private static kinds = new Map<string, BreakMark>();
  static of(text: string): BreakMark {
    let made = BreakMark.kinds.get(text);
    if (!made) BreakMark.kinds.set(text, (made = new BreakMark(text)));
    return made;
  }
}

/** Breaks at editor positions (each the position of its line's end). */
export interface MarkedBreak {
  pos: number;
  text: string;
}

/** Marks these breaks (replacing every mark when `whole`). */
export const setLineBreaks = StateEffect.define<{ breaks: readonly MarkedBreak[]; whole: boolean }>({
  map: (value, changes) => ({
    whole: value.whole,
    breaks: value.breaks.flatMap((b) => {
      const pos = changes.mapPos(b.pos, 1, MapMode.TrackAfter);
      return pos === null ? [] : [{ pos, text: b.text }];
    }),
  }),
});

const letters: Record<string, string> = { L: "\n", C: "\r\n", R: "\r" };
/** One run: lines of the file's own ending before it, ",length" when longer than one line, and its kind. */
const RUNS = /(\d+)(?:,(\d+))?([LCR])/g;

/**
 * The marked breaks of a text from the read's runs of other line endings: each run is the
 * number of lines with the file's ending before it, ",length" when longer than one line, and
 * the letter of its kind (L, C or R). The runs begin at line `first` (0-based).
 */
export function breaksFromRuns(doc: Text, runs: string, first = 0): MarkedBreak[] {
  const out: MarkedBreak[] = [];
  if (first + 1 >= doc.lines) return out;
  // The lines are walked once, in order (a line's end found by number costs a descent each).
  const lines = doc.iterLines(first + 1);
  let line = first;
  let end = doc.line(first + 1).from - 1;
  let walked = first - 1;
  for (const m of runs.matchAll(RUNS)) {
    line += Number(m[1]);
    const text = letters[m[3]];
    for (let n = Number(m[2] ?? 1); n > 0; n--, line++) {
      if (line + 1 >= doc.lines) return out;
      while (walked < line) {
        end += 1 + (lines.next().value as string).length;
        walked++;
      }
      out.push({ pos: end, text });
    }
  }
  return out;
}

/**
 * The runs of a text that took in an appended text: `runs` of the text, which holds `breaks` line
 * breaks, then `appended`, the appended text's own runs against the same ending.
 */
export function runsAppended(runs: string, breaks: number, appended: string): string {
  const first = /^\d+/.exec(appended);
  if (!first) return runs;
  let covered = 0;
  for (const m of runs.matchAll(RUNS)) covered += Number(m[1]) + Number(m[2] ?? 1);
  const gap = Math.max(0, breaks - covered) + Number(first[0]);
  return runs + String(gap) + appended.slice(first[0].length);
}

/** Marks of breaks that stand at a line's end. */
function markRanges(breaks: readonly MarkedBreak[], doc: Text): Range<BreakMark>[] {
  return breaks.filter((b) => b.pos < doc.length && doc.sliceString(b.pos, b.pos + 1) === "\n").map((b) => BreakMark.of(b.text).range(b.pos));
}

/** A replacement text's line breaks, in order, and the editor positions its inserted text puts them at. */
function insertedBreaks(raw: string, at: number, inserted: Text): MarkedBreak[] {
  const kinds = raw.match(/\r\n|\r|\n/g) ?? [];
  if (kinds.length !== inserted.lines - 1) return [];
  return kinds.map((text, i) => ({ pos: at + inserted.line(i + 1).to, text }));
}

/**
 * A change that puts `raw`, a text as the file would hold it (its breaks any of LF, CRLF and CR),
 * in place of `from`..`to`, each break marked as the kind it is; `length` is what it takes in the editor.
 */
export function insertedAsFile(
  state: EditorState,
  from: number,
  to: number,
  raw: string,
): { changes: ChangeSpec; effects: StateEffect<unknown>[]; length: number } {
  const inserted = state.toText(raw);
  const breaks = /[\r\n]/.test(raw) ? insertedBreaks(raw, from, inserted) : [];
  return { changes: { from, to, insert: inserted }, effects: breaks.length ? [setLineBreaks.of({ breaks, whole: false })] : [], length: inserted.length };
}

/** A text as the file would hold it, as the editor holds it (LF breaks), and its breaks unlike `lineBreak`. */
export function fromFileText(raw: string, lineBreak: string): { text: string; breaks: MarkedBreak[] } {
  if (lineBreak === "\n" && !raw.includes("\r")) return { text: raw, breaks: [] };
  const breaks: MarkedBreak[] = [];
  let pos = 0; // editor position of the text read so far
  let at = 0;
  for (const m of raw.matchAll(/\r\n|\r|\n/g)) {
    pos += m.index - at;
    if (m[0] !== lineBreak) breaks.push({ pos, text: m[0] });
    pos += 1;
    at = m.index + m[0].length;
  }
  return { text: raw.replace(/\r\n?/g, "\n"), breaks };
}

/**
 * The texts the search's replace commands insert, as they wrote them before the editor split
 * them into lines, keyed by the range they replace; taken by the transaction that inserts them.
 */
export class ReplacementsWritten {
  private written = new Map<string, string>();

  note(from: number, to: number, text: string): void {
    this.written.set(`${from}:${to}`, text);
  }

  /** The marked breaks that a replace transaction's texts hold. */
  take(tr: Transaction): MarkedBreak[] {
    const written = this.written;
    this.written = new Map();
    const out: MarkedBreak[] = [];
    if (!tr.isUserEvent("input.replace")) return out;
    // Each change on its own: replacements side by side are kept apart.
    tr.changes.iterChanges((fromA, toA, fromB, _toB, inserted) => {
      const raw = written.get(`${fromA}:${toA}`);
      if (raw !== undefined && /[\r\n]/.test(raw)) for (const b of insertedBreaks(raw, fromB, inserted)) out.push(b);
    }, true);
    return out;
  }
}

/** The texts written for a replace transaction: its query's, when the query notes them. */
function writtenFor(state: EditorState): ReplacementsWritten | undefined {
  return (getSearchQuery(state) as { written?: ReplacementsWritten }).written;
}

export const lineBreakMarks = StateField.define<RangeSet<BreakMark>>({
  create: () => RangeSet.empty,
  update(marks, tr) {
    let value = tr.docChanged ? marks.map(tr.changes) : marks;
    const lineBreak = tr.state.facet(searchLineBreak);
    // Arrays joined, not spread: a file may hold millions of marked breaks.
    let add: readonly MarkedBreak[] = tr.docChanged ? (writtenFor(tr.startState)?.take(tr) ?? []) : [];
    for (const e of tr.effects) {
      if (!e.is(setLineBreaks)) continue;
      if (e.value.whole) value = RangeSet.empty;
      add = add.length ? add.concat(e.value.breaks) : e.value.breaks;
    }
    if (add.length === 0) return value;
    const kept = add.filter((b) => b.text !== lineBreak);
    const ranges = markRanges(kept, tr.state.doc);
    if (value.size === 0) return RangeSet.of(ranges, !kept.every((b, i) => i === 0 || kept[i - 1].pos < b.pos));
    // A break marked again takes its new kind.
    const at = new Set(add.map((b) => b.pos));
    value = value.update({ filter: (from) => !at.has(from) });
    return value.update({ add: ranges, sort: true });
  },
});

// Undo puts back the marks of the breaks an edit deleted, or all of them before a change that
// marked the text anew (Replace All's); redo, those the undo deleted.
const marksRestored = invertedEffects.of((tr) => {
  const edit = tr.docChanged || tr.isUserEvent("input.replace");
  if (edit && tr.effects.some((e) => e.is(setLineBreaks) && e.value.whole) && tr.startState.field(lineBreakMarks, false))
    return [setLineBreaks.of({ breaks: markedBreaks(tr.startState), whole: true })];
  if (!tr.docChanged) return [];
  const marks = tr.startState.field(lineBreakMarks, false);
  if (!marks || marks.size === 0) return [];
  const gone: MarkedBreak[] = [];
  tr.changes.iterChangedRanges((fromA, toA) => {
    if (fromA === toA) return;
    marks.between(fromA, toA, (pos, _to, mark) => {
      if (pos >= fromA && pos < toA) gone.push({ pos, text: mark.text });
    });
  });
  return gone.length ? [setLineBreaks.of({ breaks: gone, whole: false })] : [];
});

/** The marked breaks of a state, in order, with the sums the search's offsets are made of. */
export interface BreakTable {
  /** Positions, ascending. */
  pos: number[];
  text: string[];
  /** widths[k]: the characters the first k marked breaks take beyond as many of the file's own. */
  widths: number[];
}

const tables = new WeakMap<RangeSet<BreakMark>, Map<string, BreakTable>>();

export function breakTable(state: EditorState, lineBreak: string): BreakTable | null {
  const marks = state.field(lineBreakMarks, false);
  if (!marks || marks.size === 0) return null;
  let byBreak = tables.get(marks);
  if (!byBreak) tables.set(marks, (byBreak = new Map()));
  let made = byBreak.get(lineBreak);
  if (!made) {
    made = { pos: [], text: [], widths: [0] };
    for (const cursor = marks.iter(); cursor.value; cursor.next()) {
      made.pos.push(cursor.from);
      made.text.push(cursor.value.text);
      made.widths.push(made.widths[made.widths.length - 1] + cursor.value.text.length - lineBreak.length);
    }
    byBreak.set(lineBreak, made);
  }
  return made;
}

/** The number of marked breaks before editor position `pos`. */
export function breaksBefore(table: BreakTable, pos: number): number {
  let lo = 0;
  let hi = table.pos.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (table.pos[mid] < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The breaks a state marks, in order. */
export function markedBreaks(state: EditorState): MarkedBreak[] {
  const breaks: MarkedBreak[] = [];
  const marks = state.field(lineBreakMarks, false);
  if (marks) for (const cursor = marks.iter(); cursor.value; cursor.next()) breaks.push({ pos: cursor.from, text: cursor.value.text });
  return breaks;
}

/** A new state of the same text takes the marks of the one it follows. */
export function carryLineBreaks(from: EditorState, to: EditorState): EditorState {
  if (!from.field(lineBreakMarks, false)?.size || !from.doc.eq(to.doc)) return to;
  return to.update({ effects: setLineBreaks.of({ breaks: markedBreaks(from), whole: true }) }).state;
}

export function lineBreakTracking(): Extension {
  return [lineBreakMarks, marksRestored];
}
