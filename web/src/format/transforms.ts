// The Markdown formatting actions as pure text transformations: the whole text and the main
// selection in, the replacements and the selection to set out. Positions are UTF-16 code units;
// a line break is "\n". Each transformation toggles: applied to text that already carries its
// formatting, it takes the formatting away.

/** Replace `from`..`to` of the old text by `insert`. */
export interface Replacement {
  from: number;
  to: number;
  insert: string;
}

/**
 * Replacements sorted by position, not overlapping, all in positions of the old text; `anchor`
 * and `head` are the selection afterwards, in positions of the new text.
 */
export interface TextEdit {
  edits: Replacement[];
  anchor: number;
  head: number;
}

export interface SelectedLine {
  start: number;
  text: string;
}

export function singleEdit(from: number, to: number, insert: string, anchor: number, head = anchor): TextEdit {
  return { edits: [{ from, to, insert }], anchor, head };
}

/** The start of the line holding `pos`: just after the last line break before it. */
export function lineStartAt(text: string, pos: number): number {
  return pos > 0 ? text.lastIndexOf("\n", pos - 1) + 1 : 0;
}

/** The end of the line holding `pos`: the first line break at or after it, or the text's end. */
export function lineEndAt(text: string, pos: number): number {
  const end = text.indexOf("\n", pos);
  return end < 0 ? text.length : end;
}

export function toggleInlineMarker(text: string, from: number, to: number, marker: string): TextEdit {
  const s = text.slice(from, to);
  const m = marker.length;
  if (s.length >= 2 * m && s.startsWith(marker) && s.endsWith(marker)) {
    const inner = s.slice(m, s.length - m);
    return singleEdit(from, to, inner, from, from + inner.length);
  }
  if (m > 0 && from >= m && text.slice(from - m, from) === marker && text.slice(to, to + m) === marker) {
    return {
      edits: [
        { from: from - m, to: from, insert: "" },
        { from: to, to: to + m, insert: "" },
      ],
      anchor: from - m,
      head: to - m,
    };
  }
  return singleEdit(from, to, marker + s + marker, from + m, from + m + s.length);
}

/** Every line the selection touches; a selection that ends just after a line break stops before the next line. */
export function selectedLines(text: string, from: number, to: number): SelectedLine[] {
  const start = lineStartAt(text, from);
  const endPoint = to > from ? Math.max(to - 1, from) : to;
  const end = lineEndAt(text, endPoint);
  const lines: SelectedLine[] = [];
  let at = start;
  for (const line of text.slice(start, end).split("\n")) {
    lines.push({ start: at, text: line });
    at += line.length + 1;
  }
  return lines;
}

/** A position of the old text in the new one; an insertion exactly at it moves it past the inserted text. */
export function mapThroughEdits(edits: readonly Replacement[], position: number): number {
  let shift = 0;
  for (const e of edits) {
    if (e.to <= position) {
      shift += e.insert.length - (e.to - e.from);
      continue;
    }
    if (e.from <= position) return e.from + e.insert.length + shift;
    break;
  }
  return position + shift;
}

const taskBox = /^- \[[ xX]\] /;

/** Whether the line starts with a task box, open or ticked. */
export function isTaskLine(line: string): boolean {
  return taskBox.test(line);
}

/** The length of the task box at the line's start, or of an empty one when there is none. */
export function taskPrefixLength(line: string): number {
  return taskBox.exec(line)?.[0].length ?? "- [ ] ".length;
}

/** Where `pos` of the old text lands; `before` keeps it ahead of an insertion exactly there. */
export function mapPosition(edits: readonly Replacement[], pos: number, before: boolean): number {
  let shift = 0;
  for (const e of edits) {
    if (e.from > pos || (before && e.from === pos && e.to === pos)) break;
    if (e.to > pos) return e.from + shift + (before ? 0 : e.insert.length);
    shift += e.insert.length - (e.to - e.from);
  }
  return pos + shift;
}

function withMappedSelection(edits: Replacement[], from: number, to: number): TextEdit {
  return { edits, anchor: mapThroughEdits(edits, from), head: mapThroughEdits(edits, to) };
}

export function toggleLinePrefix(
  text: string,
  from: number,
  to: number,
  prefix: string,
  test: (line: string) => boolean = (line) => line.startsWith(prefix),
): TextEdit {
  const lines = selectedLines(text, from, to);
  const allMarked = lines.length > 0 && lines.every((l) => test(l.text));
  const edits: Replacement[] = [];
  for (const line of lines) {
    if (allMarked) {
      const n = line.text.startsWith(prefix) ? prefix.length : taskPrefixLength(line.text);
      edits.push({ from: line.start, to: line.start + n, insert: "" });
    } else if (!test(line.text)) {
      edits.push({ from: line.start, to: line.start, insert: prefix });
    }
  }
  return withMappedSelection(edits, from, to);
}

const numberPrefix = /^(\d+)\. /;

export function toggleNumberedList(text: string, from: number, to: number): TextEdit {
  const lines = selectedLines(text, from, to);
  const allNumbered = lines.length > 0 && lines.every((l) => numberPrefix.test(l.text));
  const edits: Replacement[] = lines.map((line, i) => {
    const existing = numberPrefix.exec(line.text)?.[0].length ?? 0;
    const insert = allNumbered ? "" : `${i + 1}. `;
    return { from: line.start, to: line.start + existing, insert };
  });
  return withMappedSelection(edits, from, to);
}

export function toggleHeading(text: string, from: number, to: number, level: number): TextEdit {
  const start = lineStartAt(text, from);
  const line = text.slice(start, lineEndAt(text, from));
  const match = /^(#{1,6})(\s+)?/.exec(line);
  const matched = match?.[0].length ?? 0;
  const insert = match && match[1].length === level ? "" : "#".repeat(level) + " ";
  return withMappedSelection([{ from: start, to: start + matched, insert }], from, to);
}

export function insertHorizontalRule(text: string, to: number): TextEdit {
  const at = text.indexOf("\n", to);
  const point = at < 0 ? text.length : at;
  const insert = at < 0 ? "\n\n---\n" : "\n\n---";
  return singleEdit(point, point, insert, point + insert.length);
}

export function insertLink(text: string, from: number, to: number): TextEdit {
  if (from === to) return singleEdit(from, to, "[link text](url)", from + 1, from + 1 + "link text".length);
  const s = text.slice(from, to);
  const url = from + 1 + s.length + 2;
  return singleEdit(from, to, `[${s}](url)`, url, url + "url".length);
}

export function insertImage(text: string, from: number, to: number): TextEdit {
  if (from === to) return singleEdit(from, to, "![alt text](image url)", from + 2, from + 2 + "alt text".length);
  const s = text.slice(from, to);
  const url = from + 2 + s.length + 2;
  return singleEdit(from, to, `![${s}](image url)`, url, url + "image url".length);
}
