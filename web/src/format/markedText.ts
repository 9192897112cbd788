// Texts with their selection written in, for the formatting tests.
import type { TextEdit } from "./transforms";

// Texts carry their selection: "‸" a cursor, "«" and "»" the ends of a selection.
export function parse(marked: string): { text: string; from: number; to: number } {
  const caret = marked.indexOf("‸");
  if (caret >= 0) return { text: marked.replace("‸", ""), from: caret, to: caret };
  const from = marked.indexOf("«");
  const to = marked.indexOf("»") - 1;
  if (from < 0 || to < from) throw new Error(`no selection in ${JSON.stringify(marked)}`);
  return { text: marked.replace("«", "").replace("»", ""), from, to };
}

export function show(text: string, anchor: number, head: number): string {
  const [a, b] = [Math.min(anchor, head), Math.max(anchor, head)];
  if (a === b) return text.slice(0, a) + "‸" + text.slice(a);
  return text.slice(0, a) + "«" + text.slice(a, b) + "»" + text.slice(b);
}

export function applyEdit(text: string, edit: TextEdit): string {
  let out = "";
  let at = 0;
  for (const e of edit.edits) {
    out += text.slice(at, e.from) + e.insert;
    at = e.to;
  }
  return out + text.slice(at);
}
