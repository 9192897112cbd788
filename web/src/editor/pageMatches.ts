// The page's own matching of a search, made to find what the disk search finds: the pattern runs
// over the whole text as the file holds it (its line breaks as the document's own, CRLF included),
// so that \A, \Z, lookbehind and \b see what the disk search sees and a class that takes in a line
// break may match one; and successive matches follow the disk search's rule for empty ones.
import type { Text } from "@codemirror/state";

/**
 * Matches of `re` (flag g, or y) in `text` from `from` on, in order, without overlaps: an empty
 * match moves the search one character on, and an empty match just where the previous match ended
 * (`lastEnd` for the first) is passed over.
 */
export function* successiveMatches(re: RegExp, text: string, from: number, lastEnd: number | null = null): Generator<RegExpExecArray> {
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
    if (splitsPair(text, start) || splitsPair(text, end)) {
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

function nextCharStart(text: string, pos: number): number {
  const c = text.charCodeAt(pos);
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
 * Only a two-character line break (CRLF) makes them differ.
 */
export class SearchText {
  readonly text: string;
  private readonly wide: boolean;

  private constructor(
    private readonly doc: Text,
    lineBreak: string,
  ) {
    this.text = doc.sliceString(0, doc.length, lineBreak);
    this.wide = lineBreak.length === 2;
  }

  private static cache = new WeakMap<Text, Map<string, SearchText>>();

  /** The text of a document, made once per version and line break. */
  static of(doc: Text, lineBreak: string): SearchText {
    let byBreak = SearchText.cache.get(doc);
    if (!byBreak) SearchText.cache.set(doc, (byBreak = new Map()));
    let made = byBreak.get(lineBreak);
    if (!made) byBreak.set(lineBreak, (made = new SearchText(doc, lineBreak)));
    return made;
  }

  /** The offset in the text of an editor position. */
  offset(pos: number): number {
    return this.wide ? pos + this.doc.lineAt(pos).number - 1 : pos;
  }

  /** The editor's range of a match in the text. */
  pageMatch(m: RegExpExecArray): PageMatch {
    const start = m.index;
    const end = start + m[0].length;
    if (!this.wide) return { from: start, to: end, match: m, before: "", after: "" };
    const s = this.position(start);
    const e = this.position(end);
    // Half a break left before the match's start (its CR) or after its end (its LF).
    return { from: s.pos, to: e.half ? e.pos + 1 : e.pos, match: m, before: s.half ? "\r" : "", after: e.half ? "\n" : "" };
  }

  /** The editor position of a text offset; `half` between the CR and the LF of a break (the position is then the line's end). */
  private position(offset: number): { pos: number; half: boolean } {
    let lo = 0;
    let hi = this.doc.lines - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.doc.line(mid + 1).from + mid <= offset) lo = mid;
      else hi = mid - 1;
    }
    const line = this.doc.line(lo + 1);
    const rel = offset - (line.from + lo);
    return rel <= line.length ? { pos: line.from + rel, half: false } : { pos: line.to, half: true };
  }
}
