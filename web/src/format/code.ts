// Code: inline code on one line, a fenced block over several. A fence only opens and closes a
// block standing on a line of its own, and a fence with text after it is no closing fence: the
// block would run on to the end of the document. So a block takes the selected lines whole, its
// fences each on a line of their own, and the quote marks and list markers of those lines stay
// outside it, in front of the fences too, so the block stays in its quote or list item. Code
// blocks, HTML blocks, comments, tables and underlined headings are taken whole or left out: a
// fence inside one would end it early and turn the lines after the selection into something else. A selection that holds
// only whole code blocks turns them back into text; one inside a code block changes nothing.
import type { SyntaxNode, Tree } from "@lezer/common";
import { toggleInline } from "./inline";
import { literalBlocks, markdownParser } from "./syntax";
import { lineEndAt, lineStartAt, mapPosition, selectedLines, type Replacement, type SelectedLine, type TextEdit } from "./transforms";

export function toggleCode(text: string, from: number, to: number, tree?: Tree): TextEdit {
  if (from === to) return toggleInline(text, from, to, "code", tree);
  const unchanged = { edits: [], anchor: from, head: to };
  // The lines that hold selected text: white space at the selection's ends picks no line.
  let [a, b] = [from, to];
  while (a < b && /\s/.test(text[a])) a++;
  while (b > a && /\s/.test(text[b - 1])) b--;
  if (a === b) return unchanged;
  const lines = selectedLines(text, a, b);
  const end = lineEndAt(text, b);
  // The editor's tree where it reaches past the lines and past the end of the blocks there.
  let syntax = tree && tree.type.name === "Document" && tree.length >= end ? tree : markdownParser.parse(text);
  let found = wholeBlocksIn(syntax, text, lines[0].start, end, a, b);
  if (syntax.length < text.length && found.some((w) => w.node.to >= syntax.length)) {
    syntax = markdownParser.parse(text);
    found = wholeBlocksIn(syntax, text, lines[0].start, end, a, b);
  }
  // Runs of lines the block may take: a block in part, or a code block, is left out of them.
  const runs: SelectedLine[][] = [[]];
  for (const line of lines) {
    const holder = found.find((w) => w.from <= line.start && line.start <= w.to);
    if (holder && (!holder.covered || holder.code)) {
      if (runs[runs.length - 1].length > 0) runs.push([]);
    } else runs[runs.length - 1].push(line);
  }
  const prose = runs.filter((run) => run.some((l) => !shapeOf(l).blank));
  const code = found.filter((w) => w.code && w.covered);
  if (prose.length === 0 && code.length > 0) return removeFences(text, code);
  // Text on one line, or only the cells of a table, get inline code.
  if (prose.length === 0) return toggleInline(text, from, to, "code", tree);
  const [first, last] = [prose[0][0], prose[prose.length - 1][prose[prose.length - 1].length - 1]];
  const [proseFrom, proseTo] = [Math.max(from, first.start), Math.min(to, last.start + last.text.length + 1)];
  if (!selectsLines(syntax, text, proseFrom, proseTo)) return toggleInline(text, from, to, "code", tree);
  return fenceLines(text, prose, syntax);
}

/** A block that is taken whole or left out, with its lines, and whether the selection holds all its text. */
interface WholeBlock {
  node: SyntaxNode;
  from: number;
  to: number;
  code: boolean;
  covered: boolean;
}

function wholeBlocksIn(tree: Tree, text: string, from: number, to: number, a: number, b: number): WholeBlock[] {
  const found: WholeBlock[] = [];
  tree.iterate({
    from,
    to,
    enter: (node) => {
      if (!literalBlocks.has(node.name) && node.name !== "Table" && !node.name.startsWith("SetextHeading")) return true;
      const code = node.name === "FencedCode" || node.name === "CodeBlock";
      // Its text: a fenced block's lines between the fences, or all of it.
      const texts = node.name === "FencedCode" ? node.node.getChildren("CodeText") : [];
      let [first, last] = texts.length > 0 ? [texts[0].from, texts[texts.length - 1].to] : [node.from, node.to];
      while (first < last && /\s/.test(text[first])) first++;
      while (last > first && /\s/.test(text[last - 1])) last--;
      found.push({ node: node.node, from: lineStartAt(text, node.from), to: lineEndAt(text, node.to), code, covered: a <= first && b >= last });
      return false;
    },
  });
  return found;
}

const blockMarkup = new Set(["HeaderMark", "QuoteMark", "ListMark", "TaskMarker"]);

/**
 * Whether the selection stands for lines: its text lies on more than one line (a line break at
 * its end, or a setext heading's underline, quote marks and list markers on the next line, leave
 * one line of text, which gets inline code like any other), or it runs from a line's text, after
 * its quote marks and list marker, to the start of a later line.
 */
function selectsLines(tree: Tree, text: string, from: number, to: number): boolean {
  const head = text.slice(lineStartAt(text, from), from);
  const rest = head.slice(quotePrefix.exec(head)![0].length);
  const marker = listMarker.exec(rest)?.[0] ?? "";
  const box = taskBox.exec(rest.slice(marker.length))?.[0] ?? "";
  if (text[to - 1] === "\n" && /^[ \t]*$/.test(rest.slice(marker.length + box.length))) return true;
  // Text of several lines: its first letter and its last stand on different lines.
  const isText = (pos: number) => /\S/.test(text[pos]) && !blockMarkup.has(tree.resolveInner(pos, 1).name);
  let first = from;
  while (first < to && !isText(first)) first++;
  let last = to - 1;
  while (last > first && !isText(last)) last--;
  return first < last && text.lastIndexOf("\n", last - 1) >= first;
}

// Quote marks at a line's start, then a list item's marker and its space, with a task box after it.
const quotePrefix = /^(?:[ \t]{0,3}>[ \t]?)*/;
// (Indented further, the marker is a nested item's: code blocks are left out of the lines.)
const listMarker = /^[ \t]*(?:[-+*]|\d{1,9}[.)])(?:[ \t]+|$)/;
const taskBox = /^\[[ xX]\][ \t]+/;

/**
 * The column where a list item's text starts after its marker: one to four columns of white
 * space after the marker belong to it, more begin indented code after one.
 */
function markerWidth(marker: string): number {
  const columns = (s: string) => [...s].reduce((w, ch) => (ch === "\t" ? w + 4 - (w % 4) : w + 1), 0);
  const body = columns(marker.replace(/[ \t]+$/, ""));
  const spaces = columns(marker) - body;
  return spaces >= 1 && spaces <= 4 ? body + spaces : body + 1;
}

/** The white space in front of a line's text, counted in columns (a tab to the next multiple of 4). */
function indentWidth(s: string): number {
  let w = 0;
  for (const ch of s) {
    if (ch === " ") w++;
    else if (ch === "\t") w += 4 - (w % 4);
    else break;
  }
  return w;
}

interface Shape {
  line: SelectedLine;
  /** Its quote marks, their number, the list marker after them, and whether nothing else is on it. */
  quote: string;
  depth: number;
  marker: string;
  blank: boolean;
}

function shapeOf(line: SelectedLine): Shape {
  const quote = quotePrefix.exec(line.text)![0];
  const rest = line.text.slice(quote.length);
  const marker = listMarker.exec(rest)?.[0] ?? "";
  return { line, quote, depth: quote.split(">").length - 1, marker, blank: rest.trim() === "" && !marker };
}

/**
 * The lines in blocks of one container each: a list item starts one, and so do lines at another
 * depth of quoting and lines after a blank line that leave the item; blank lines between two
 * such blocks stay outside both.
 */
function groups(lines: SelectedLine[]): Shape[][] {
  const out: Shape[][] = [];
  let pending: Shape[] = [];
  let closed = false;
  for (const shape of lines.map(shapeOf)) {
    const group = out[out.length - 1];
    if (shape.blank) {
      // A blank line without the quote's marks ends the quote.
      if (group && shape.depth < group[0].depth) closed = true;
      pending.push(shape);
      continue;
    }
    const head = closed ? undefined : group?.[0];
    const rest = shape.line.text.slice(shape.quote.length);
    const continues =
      head !== undefined &&
      !shape.marker &&
      // A line with fewer quote marks right after a line of text lazily continues its paragraph.
      (shape.depth === head.depth || (shape.depth < head.depth && pending.length === 0)) &&
      (!head.marker || pending.length === 0 || indentWidth(rest) >= markerWidth(head.marker));
    if (continues) group.push(...pending, shape);
    else out.push([shape]);
    pending = [];
    closed = false;
  }
  return out;
}

function fenceLines(text: string, runs: SelectedLine[][], tree: Tree): TextEdit {
  const ticks = Math.max(2, ...runs.flat().map((l) => /^[ \t>]*(`*)/.exec(l.text)![1].length)) + 1;
  const fence = "`".repeat(ticks);
  const edits: Replacement[] = [];
  const found = runs.flatMap(groups);
  let selFrom = -1;
  let selTo = -1;
  // A line that only lazily continues the quote or the item would leave the block, or the item, early.
  const keepIn = (line: SelectedLine, quote: string, depth: number, column: number) => {
    const q = quotePrefix.exec(line.text)![0];
    if (q.split(">").length - 1 < depth) edits.push({ from: line.start, to: line.start, insert: quote.slice(0, quote.length - q.length) || quote });
    const need = column > 0 && line.text.trim() !== "" ? column - indentWidth(line.text.slice(q.length)) : 0;
    if (need > 0) edits.push({ from: line.start + q.length, to: line.start + q.length, insert: " ".repeat(need) });
  };
  for (const group of found) {
    const { line: first, quote, marker, depth } = group[0];
    // The column of the item's text: after the marker, or that of the item a line continues.
    const column = marker ? markerWidth(marker) : itemColumn(text, tree, first.start + quote.length);
    let inside: string;
    if (marker) {
      // The fence opens on the item's own line, right after its marker (a task box goes into the
      // block: no fence follows it); the lines go under it, indented to the item's text.
      inside = quote + " ".repeat(column);
      const at = first.start + quote.length + marker.length;
      edits.push({ from: at, to: at, insert: `${fence}\n${inside}` });
      if (selFrom < 0) selFrom = at;
    } else {
      const own = first.text.slice(quote.length).match(/^[ \t]*/)![0];
      inside = quote + (indentWidth(own) >= column ? own : " ".repeat(column));
      edits.push({ from: first.start, to: first.start, insert: `${inside}${fence}\n` });
      keepIn(first, quote, depth, column);
      if (selFrom < 0) selFrom = first.start + quote.length;
    }
    for (const { line } of group.slice(1)) keepIn(line, quote, depth, column);
    const last = group[group.length - 1].line;
    const end = last.start + last.text.length;
    edits.push({ from: end, to: end, insert: `\n${inside}${fence}` });
    // The rest of the last line's paragraph, after the selection, stays where it was too.
    const paragraph = enclosing(tree.resolveInner(end, -1), "Paragraph");
    for (let at = end + 1; paragraph && at < paragraph.to; at = lineEndAt(text, at) + 1)
      keepIn({ start: at, text: text.slice(at, lineEndAt(text, at)) }, quote, depth, column);
    selTo = end;
  }
  edits.sort((x, y) => x.from - y.from || x.to - y.to);
  return { edits, anchor: mapPosition(edits, selFrom, false), head: mapPosition(edits, selTo, true) };
}

function enclosing(node: SyntaxNode | null, name: string): SyntaxNode | null {
  for (; node; node = node.parent) if (node.name === name) return node;
  return null;
}

/** The column where the text of the list item holding `pos` starts, or 0 outside any item. */
function itemColumn(text: string, tree: Tree, pos: number): number {
  const mark = enclosing(tree.resolveInner(pos, 1), "ListItem")?.getChild("ListMark");
  if (!mark) return 0;
  const head = text.slice(lineStartAt(text, mark.from), mark.to) + /^[ \t]*/.exec(text.slice(mark.to, lineEndAt(text, mark.to)))![0];
  return markerWidth(head.slice(quotePrefix.exec(head)![0].length));
}

function removeFences(text: string, blocks: WholeBlock[]): TextEdit {
  const edits: Replacement[] = [];
  let selFrom = -1;
  let selTo = -1;
  for (const { node: block } of blocks) {
    if (block.name === "CodeBlock") {
      const lines = dedent(text, block, edits);
      if (selFrom < 0) selFrom = lines.from;
      selTo = lines.to;
      continue;
    }
    const marks = block.getChildren("CodeMark");
    const open = marks[0];
    const openLine = lineStartAt(text, open.from);
    const openEnd = lineEndAt(text, open.from);
    const closing = marks.length > 1 && marks[marks.length - 1].from > openEnd ? marks[marks.length - 1] : null;
    const closeLine = closing ? lineStartAt(text, closing.from) : text.length + 1;
    const closeEnd = closing ? lineEndAt(text, closing.from) : text.length;
    // The lines of the block: from the line after the opening fence to the line before the closing one.
    const bodyFrom = Math.min(openEnd + 1, text.length);
    const bodyTo = Math.max(bodyFrom, Math.min(closeLine - 1, block.to));
    const prefix = text.slice(openLine, open.from);
    // The fence stands on its own line, or after a list item's marker.
    const own = /^[ \t>]*$/.test(prefix);
    if (bodyFrom >= closeLine) {
      const from = own ? openLine : open.from;
      edits.push({ from, to: closeEnd, insert: "" });
      if (selFrom < 0) selFrom = from;
      selTo = from;
      continue;
    }
    if (own) edits.push({ from: openLine, to: bodyFrom, insert: "" });
    else {
      // The first line joins the marker again, without the indentation that kept it under the fence.
      const indent = /^[ \t>]*/.exec(text.slice(bodyFrom, bodyTo))![0].length;
      edits.push({ from: open.from, to: bodyFrom + Math.min(indent, prefix.length), insert: "" });
    }
    if (closing) edits.push({ from: bodyTo, to: closeEnd, insert: "" });
    if (selFrom < 0) selFrom = own ? bodyFrom + quotePrefix.exec(text.slice(bodyFrom, bodyTo))![0].length : bodyFrom;
    // The lines are selected with the line break after them: a second press fences them again.
    selTo = closing && text[closeEnd] === "\n" ? closeEnd + 1 : bodyTo;
  }
  edits.sort((x, y) => x.from - y.from);
  return { edits, anchor: mapPosition(edits, selFrom, false), head: mapPosition(edits, selTo, true) };
}

/**
 * Takes an indented block's indentation of code away, line by line, and answers its text with
 * the line break after it: a second press makes a fenced block of those lines.
 */
function dedent(text: string, block: SyntaxNode, edits: Replacement[]): { from: number; to: number } {
  // Each line's code starts where its indentation of code ends.
  const starts = new Set([block.from, ...block.getChildren("CodeText").map((t) => t.from)]);
  const cuts: Replacement[] = [];
  for (const at of starts) {
    let cut = at;
    for (let columns = 0; columns < 4 && /[ \t]/.test(text[cut - 1] ?? ""); cut--) columns += text[cut - 1] === "\t" ? 4 : 1;
    cuts.push({ from: cut, to: at, insert: "" });
  }
  edits.push(...cuts);
  const end = lineEndAt(text, block.to);
  return { from: cuts[0].from, to: text[end] === "\n" ? end + 1 : end };
}
