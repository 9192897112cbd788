// The page's own matching of a search, made to find what the disk search finds: the pattern runs
// over the whole text as the file holds it (each line's break as the file has it, CRLF included),
// so that \A, \Z, lookbehind and \b see what the disk search sees and a class that takes in a line
// break may match one; and successive matches follow the disk search's rule for empty ones.
import type { EditorState, Text } from "@codemirror/state";
import { breaksBefore, breakTable, searchLineBreak, type BreakTable } from "./lineBreaks";

/** A compiled search: the expression, and whether its pattern names a CR or an LF itself. */
export interface SearchExpression {
  re: RegExp;
  namesBreak: boolean;
}

/**
 * Matches of `re` (flag g, or y) in `text` from `from` on, in order, without overlaps: an empty
 * match moves the search one character on (a CRLF being one), and an empty match just where the
 * previous match ended (`lastEnd` for the first) is passed over. As the disk search's engine does,
 * an attempt moving on along the text skips the place between a CR and its LF, unless the pattern
 * names one of them (`namesBreak`); a search may still begin there.
 */
export function* successiveMatches(re: RegExp, text: string, from: number, lastEnd: number | null = null, namesBreak = false): Generator<RegExpExecArray> {
  let pos = from;
  let last = lastEnd;
  while (pos <= text.length) {
    re.lastIndex = pos;
    const m = re.exec(text);
    if (!m) return;
    const start = m.index;
    const end = start + m[0].length;
    // The engine may try an empty match between the halves of a surrogate pair; no character
    // boundary is there.
    if (splitsPair(text, start) || splitsPair(text, end) || (start > pos && !namesBreak && splitsBreak(text, start))) {
      pos = start + 1;
      continue;
    }
    if (start === end && last === start) {
      if (start >= text.length) return;
      pos = nextCharStart(text, start);
      continue;
    }
    yield m;
    last = end;
    if (start === end) {
      if (end >= text.length) return;
      pos = nextCharStart(text, end);
    } else {
      pos = end;
    }
  }
}

function splitsPair(text: string, pos: number): boolean {
  const c = text.charCodeAt(pos);
  const b = text.charCodeAt(pos - 1);
  return c >= 0xdc00 && c <= 0xdfff && b >= 0xd800 && b <= 0xdbff;
}

function splitsBreak(text: string, pos: number): boolean {
  return text.charCodeAt(pos) === 0x0a && text.charCodeAt(pos - 1) === 0x0d;
}

function nextCharStart(text: string, pos: number): number {
  const c = text.charCodeAt(pos);
  if (c === 0x0d && text.charCodeAt(pos + 1) === 0x0a) return pos + 2;
  return c >= 0xd800 && c <= 0xdbff && pos + 1 < text.length ? pos + 2 : pos + 1;
}

/** A match in the editor's positions. A match that takes in half of a CRLF line break covers the
 *  whole break, and its replacement keeps the half it left (`before`, `after`). */
export interface PageMatch {
  from: number;
  to: number;
  match: RegExpExecArray;
  before: string;
  after: string;
}

/**
 * The editor's text as the file holds it, and the way between its positions and the editor's.
 * A two-character line break (CRLF) makes them differ, the file's own or one marked where the
 * file mixes endings. The whole text is made only when a search needs all of it (Replace All,
 * say); a key typed or a scroll reads a window of it.
 */
export class SearchText {
  private whole: string | null = null;
  /** Characters a break of the file's own takes beyond the editor's one. */
  private readonly extra: number;
  /** The line the last position was found on, where the next one usually is. */
  private hint: { index: number; from: number; to: number } | null = null;

  private constructor(
    readonly doc: Text,
    private readonly lineBreak: string,
    private readonly marked: BreakTable | null,
  ) {
    this.extra = lineBreak.length - 1;
  }

  private static cache = new WeakMap<Text, Map<string, SearchText>>();

  /** The text of a state's document, one per version, line break and marked breaks. */
  static of(state: EditorState): SearchText {
    const doc = state.doc;
    const lineBreak = state.facet(searchLineBreak);
    const marked = breakTable(state, lineBreak);
    let byBreak = SearchText.cache.get(doc);
    if (!byBreak) SearchText.cache.set(doc, (byBreak = new Map()));
    let made = byBreak.get(lineBreak);
    if (!made || made.marked !== marked) byBreak.set(lineBreak, (made = new SearchText(doc, lineBreak, marked)));
    return made;
  }

  /** The whole text, made once per version. */
  get text(): string {
    return (this.whole ??= this.sliceOfDoc(0, this.doc.length));
  }

  /** The text between two editor positions, and the offset in the whole text where it begins. */
  slice(from: number, to: number): { text: string; base: number } {
    const base = this.offset(from);
    if (this.whole !== null) return { text: this.whole.slice(base, this.offset(to)), base };
    return { text: this.sliceOfDoc(from, to), base };
  }

  private sliceOfDoc(from: number, to: number): string {
    const marked = this.marked;
    if (!marked) return this.doc.sliceString(from, to, this.lineBreak);
    const parts: string[] = [];
    let at = from;
    for (let k = breaksBefore(marked, from); k < marked.pos.length && marked.pos[k] < to; k++) {
      parts.push(this.doc.sliceString(at, marked.pos[k], this.lineBreak), marked.text[k]);
      at = marked.pos[k] + 1;
    }
    parts.push(this.doc.sliceString(at, to, this.lineBreak));
    return parts.join("");
  }

  /** Characters the breaks before editor position `pos`, on lines before `line` (0-based), add. */
  private widthBefore(pos: number, line: number): number {
    return line * this.extra + (this.marked ? this.marked.widths[breaksBefore(this.marked, pos)] : 0);
  }

  /** The offset in the text of an editor position. */
  offset(pos: number): number {
    if (this.extra === 0 && !this.marked) return pos;
    return pos + this.widthBefore(pos, this.doc.lineAt(pos).number - 1);
  }

  /** The editor's range of a match in the text (its `index` an offset in the whole text). */
  pageMatch(m: RegExpExecArray): PageMatch {
    const start = m.index;
    const end = start + m[0].length;
    if (this.extra === 0 && !this.marked) return { from: start, to: end, match: m, before: "", after: "" };
    const s = this.position(start);
    const e = this.position(end);
    // Half a break left before the match's start (its CR) or after its end (its LF).
    return { from: s.pos, to: e.half ? e.pos + 1 : e.pos, match: m, before: s.half ? "\r" : "", after: e.half ? "\n" : "" };
  }

  /**
   * The editor's range of `length` characters of the text from editor position `from` (a match
   * the disk search found): a match ending on the CR of a CRLF covers the whole break, and
   * `after` is the LF it left. Null past the text's end.
   */
  rangeFrom(from: number, length: number): { from: number; to: number; after: string } | null {
    const end = this.offset(from) + length;
    if (this.extra === 0 && !this.marked) return end > this.doc.length ? null : { from, to: end, after: "" };
    const last = this.lineStart(this.doc.lines - 1) + this.doc.line(this.doc.lines).length;
    if (end > last) return null;
    const e = this.position(end);
    return { from, to: e.half ? e.pos + 1 : e.pos, after: e.half ? "\n" : "" };
  }

  /** The editor position of a text offset; `half` between the CR and the LF of a break (the position is then the line's end). */
  private position(offset: number): { pos: number; half: boolean } {
    const line = this.lineOf(offset);
    const rel = offset - line.from;
    const start = this.doc.line(line.index + 1);
    const length = start.to - start.from;
    return rel <= length ? { pos: start.from + rel, half: false } : { pos: start.to, half: true };
  }

  /** The line (0-based) holding a text offset, with its text offsets (break included). */
  private lineOf(offset: number): { index: number; from: number; to: number } {
    // Matches come in order: the line of the last one, or the next line, is usually the one.
    for (let h = this.hint, k = 0; h && k < 2; k++) {
      if (offset >= h.from && (offset < h.to || h.index === this.doc.lines - 1)) return h;
      if (offset < h.from || h.index + 1 >= this.doc.lines) break;
      h = this.hint = this.lineAt(h.index + 1);
    }
    let lo = 0;
    let hi = this.doc.lines - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.lineStart(mid) <= offset) lo = mid;
      else hi = mid - 1;
    }
    return (this.hint = this.lineAt(lo));
  }

  /** The text offset where a line (0-based) starts. */
  private lineStart(index: number): number {
    const from = this.doc.line(index + 1).from;
    return from + this.widthBefore(from, index);
  }

  private lineAt(index: number): { index: number; from: number; to: number } {
    const from = this.lineStart(index);
    const to = index + 1 < this.doc.lines ? this.lineStart(index + 1) : from + this.doc.line(index + 1).length;
    return { index, from, to };
  }
}

/** Characters either side of a match that the check of `matchesAt` reads, for its lookarounds. */
const aroundMatch = 1024;

/**
 * Whether the expression, tried at editor position `from` of the text as the file holds it (with
 * the characters about it that lookarounds and `\b` see), matches exactly up to `to`.
 */
export function matchesAt(expression: RegExp, state: EditorState, from: number, to: number): boolean {
  const text = SearchText.of(state);
  const window = text.slice(Math.max(0, from - aroundMatch), Math.min(state.doc.length, to + aroundMatch));
  const re = new RegExp(expression.source, expression.flags.includes("y") ? expression.flags : `${expression.flags}y`);
  re.lastIndex = text.offset(from) - window.base;
  const m = re.exec(window.text);
  if (!m) return false;
  m.index += window.base;
  const found = text.pageMatch(m);
  return found.from === from && found.to === to;
}
