// Finding the images written in a document's text: Markdown images and HTML img tags, each
// within one line (a replacing decoration from a view plugin may not span a line break).
import type { Text } from "@codemirror/state";

export interface ImageMatch {
  from: number;
  to: number;
  src: string;
  alt: string;
  width: number | null;
}

const markdownImage = /!\[([^\]]*)\]\(([^)\s]+)\)/g;
const htmlImage = /<img\s+[^>]*>/g;
const srcAttribute = /src=(?:"([^"]*)"|'([^']*)')/;
const altAttribute = /alt=(?:"([^"]*)"|'([^']*)')/;
const widthAttribute = /width=["']?(\d+)/;

function quoted(tag: string, attribute: RegExp): string | null {
  const m = attribute.exec(tag);
  return m ? (m[1] ?? m[2]) : null;
}

/** The images in one line of text that starts at document position `offset`. */
export function imagesInLine(line: string, offset: number): ImageMatch[] {
  const found: ImageMatch[] = [];
  for (const m of line.matchAll(markdownImage)) {
    const from = offset + m.index;
    found.push({ from, to: from + m[0].length, src: m[2], alt: m[1], width: null });
  }
  for (const m of line.matchAll(htmlImage)) {
    const tag = m[0];
    const src = quoted(tag, srcAttribute);
    if (src === null) continue;
    const width = widthAttribute.exec(tag);
    const from = offset + m.index;
    found.push({ from, to: from + tag.length, src, alt: quoted(tag, altAttribute) ?? "", width: width ? Number(width[1]) : null });
  }
  return found.sort((a, b) => a.from - b.from);
}

/** The images in [from, to] of a text given line by line; none crosses the range's ends. */
export function imagesInRange(doc: Text, from: number, to: number): ImageMatch[] {
  const found: ImageMatch[] = [];
  for (let pos = from; pos <= to; ) {
    const line = doc.lineAt(pos);
    const start = Math.max(line.from, from);
    const end = Math.min(line.to, to);
    if (end > start) found.push(...imagesInLine(doc.sliceString(start, end), start));
    pos = line.to + 1;
  }
  return found;
}
