// Long tables are parsed in pieces. The Markdown parser reads a table as one block and parses
// the whole block again after any edit inside it, in one step it cannot interrupt, so a
// keystroke in a table of 50,000 rows cost a parse of all of them. Cut after a fixed number of
// lines, the rows beyond the first piece become blocks of their own (paragraphs of rows, which
// read the same as source): an edit parses its own piece again and takes the other pieces over
// unchanged. A piece is parsed without the blocks above it, so one whose first two rows look
// like a header and its delimiter row parses as a table; it is still rows of the table above, and
// the readers of the tree take it so (`continuesCutTable`).
//
// Taking pieces over needs one more step. The parser takes blocks over from an earlier tree only
// up to the last blank line before an edit, and before the end of a tree that the editor parsed
// only partly (it parses a little beyond the visible part); a long table holds no blank line, so
// every keystroke in it parsed all the rows from the top of the table to the end of the parsed
// part again, more than a frame's worth. But where a piece ends does not depend on what follows
// it: `tablePieceReuse` tells the parser that such trees may be taken over up to the end of their
// last whole piece.
import { Parser, TreeFragment, type Input, type PartialParse } from "@lezer/common";
import { Table, type BlockContext, type Element, type LeafBlock, type LeafBlockParser, type Line, type MarkdownConfig } from "@lezer/markdown";
import { maxWidgetRows } from "./read";

/**
 * The lines of one piece. Larger than a widget's rows plus its header and delimiter, so a table
 * that was cut is always one that shows as its source: no widget ever draws only a piece of a
 * table.
 */
export const tablePieceLines = 2 * maxWidgetRows;

/**
 * Whether a line holds a pipe that is not escaped, as a table's header does. Only a block whose
 * first line holds one is cut into pieces (and a table from its header on): paragraphs of plain
 * text stay whole, as the parser makes them.
 */
function hasPipe(line: string): boolean {
  for (let i = 0; i < line.length; i++) {
    const ch = line.charCodeAt(i);
    if (ch === 124) return true;
    if (ch === 92) i++;
  }
  return false;
}

/** The number of cells of a row, counted as the table extension counts them. */
function cellCount(text: string): number {
  let count = 0;
  let first = true;
  let inCell = false;
  let escaped = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    if (ch === 124 && !escaped) {
      if (!first || inCell) count++;
      first = false;
      inCell = false;
    } else if (escaped || (ch !== 32 && ch !== 9)) inCell = true;
    escaped = !escaped && ch === 92;
  }
  return inCell ? count + 1 : count;
}

/** Whether the text from `from` on is a row of no cell: one pipe, and spaces. */
function noCell(text: string, from: number): boolean {
  let pipes = 0;
  for (let i = from; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    if (ch === 124) pipes++;
    else if (ch !== 32 && ch !== 9) return false;
    if (pipes > 1) return false;
  }
  return true;
}

const delimiterRow = /^(?:\s*\|)?(?:\s*:?-+:?\s*\|)+(?:\s*:?-+:?\s*)?$/;

function isDelimiterRow(line: Line): boolean {
  return (line.next === 45 || line.next === 58 || line.next === 124) && delimiterRow.test(line.text.slice(line.pos));
}

// A line of three or more dashes right under a table is a rule, as GFM reads it: a table is no
// paragraph, so it cannot be the text of a setext heading.
const dashRule = /^-{3,}[ \t]*$/;

// A list item starts under a table even where it could not interrupt a paragraph: empty ("-",
// "1."), or ordered from another number than 1. A lone "-" would otherwise underline the table.
const listItemStart = /^(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;

// Asked about every line of a table, so the first character is looked at before the line is cut.
function mayStartListItem(ch: number): boolean {
  return ch === 45 || ch === 43 || ch === 42 || (ch >= 48 && ch <= 57);
}

// What the parser keeps of a line and a block beyond their documented fields: how many of the
// containers around the block the line continues (fewer for a lazy line), and the container
// marks inside the block's lines.
type LineWithDepth = Line & { depth: number };
type LeafWithMarks = LeafBlock & { marks: Element[] };

/** Whether a line continues every container of the block, as a line of a table must. */
function continuesContainers(cx: BlockContext, line: Line): boolean {
  return (line as LineWithDepth).depth >= cx.depth;
}

/** Whether a line of a table ends it instead of being its next row, as GFM reads tables. */
function endsTable(cx: BlockContext, line: Line): boolean {
  // Lazy continuation is a paragraph's: a line that leaves a quote or list ends the table in it.
  if (!continuesContainers(cx, line)) return true;
  // Indented code, and a line of no cell (a lone pipe).
  if (line.indent >= line.baseIndent + 4) return true;
  if (line.next === 124 && noCell(line.text, line.pos)) return true;
  // The parser would take a table as the text of a setext heading over a line of dashes, or
  // leave to it a list item that could not interrupt a paragraph.
  if (line.next === 45 && dashRule.test(line.text.slice(line.pos))) return true;
  return mayStartListItem(line.next) && listItemStart.test(line.text.slice(line.pos));
}

// The table parser of the GFM table extension, which makes the table's nodes.
const tableLeaf = Table.parseBlock![0] as { leaf: (cx: BlockContext, leaf: LeafBlock) => LeafBlockParser | null };

interface TablePart {
  /** The table parser fed with the lines from the header on. */
  inner: LeafBlockParser;
  /** The offsets in the block's text of the header's line and of its text. */
  lineStart: number;
  offset: number;
  /** The block as the table parser sees it: its text from the header on. */
  part: LeafWithMarks;
}

/**
 * Reads every block as GFM reads a table in it. The table extension looks for a delimiter row
 * only on a block's second line, and takes every further line as a row. GFM instead makes a
 * table wherever a delimiter row follows a line of as many cells, the lines above staying a
 * paragraph (unless a delimiter row there made no table); only a line that continues the
 * block's containers can be that delimiter row; and a table ends at a lazy line, an indented
 * one, a line of no cell, a rule of dashes and a list item, and keeps an underline ("===") as a
 * row. The extension's own parser still makes the table's nodes, fed with the table's lines.
 */
class GfmTableParser implements LeafBlockParser {
  /** The table, once a delimiter row made one. */
  table: TablePart | null = null;
  /** A delimiter row that made no table: GFM then reads no table in the block. */
  private refused = false;
  /** The block's other parsers, which finish the paragraph above a table. */
  private others: LeafBlockParser[] = [];
  /** Lines counted towards a piece (see `tablePieces`); null for a block that is not cut. */
  counted: number | null;

  constructor(leaf: LeafBlock) {
    this.counted = hasPipe(leaf.content) ? 1 : null;
  }

  nextLine(cx: BlockContext, line: Line, leaf: LeafBlock): boolean {
    if (this.table) {
      if (endsTable(cx, line)) return this.finish(cx, leaf);
      this.table.inner.nextLine(cx, line, this.table.part);
      return false;
    }
    if (this.refused || !continuesContainers(cx, line) || line.indent >= line.baseIndent + 4) return false;
    if (!isDelimiterRow(line)) return false;
    const text = line.text.slice(line.pos);
    // The header starts at its line's text: a quote's marks stand as spaces in the block's text.
    const lineStart = leaf.content.lastIndexOf("\n") + 1;
    let offset = lineStart;
    while (offset < leaf.content.length && (leaf.content.charCodeAt(offset) === 32 || leaf.content.charCodeAt(offset) === 9)) offset++;
    const header = leaf.content.slice(offset);
    const part = (offset === 0 ? leaf : { start: leaf.start + offset, content: header, marks: [], parsers: [] }) as LeafWithMarks;
    const inner = hasPipe(header) && cellCount(header) === cellCount(text) ? tableLeaf.leaf(cx, part) : null;
    if (!inner) {
      this.refused = true;
      return false;
    }
    inner.nextLine(cx, line, part);
    this.table = { inner, lineStart, offset, part };
    // The table is the block's from here on: no underline makes it a heading, no link
    // reference takes it.
    this.others = leaf.parsers.filter((p) => p !== this);
    leaf.parsers.splice(0, leaf.parsers.length, this);
    if (offset > 0) this.counted = 2;
    return false;
  }

  finish(cx: BlockContext, leaf: LeafBlock): boolean {
    if (!this.table) return false;
    const { inner, lineStart, offset, part } = this.table;
    if (offset > 0) {
      const block = leaf as LeafWithMarks;
      const text = block.content;
      const marks = block.marks;
      const headerLine = block.start + lineStart;
      part.content = text.slice(offset);
      part.marks = marks.filter((m) => m.from >= part.start);
      // The lines above the header, finished as the block they make on their own, then the
      // container marks before the header on its line.
      block.content = text.slice(0, lineStart - 1);
      block.marks = marks.filter((m) => m.from < headerLine);
      if (!this.others.some((p) => p.finish(cx, block)))
        cx.addLeafElement(block, cx.elt("Paragraph", block.start, block.start + block.content.length, cx.parser.parseInline(block.content, block.start)));
      for (const m of marks) if (m.from >= headerLine && m.from < part.start) cx.addElement(m);
    }
    return inner.finish(cx, part);
  }
}

/**
 * The GFM table syntax as the export reads it: the table extension's nodes, its parser fed as
 * `GfmTableParser` says. Takes the place of the extension.
 */
export const gfmTable: MarkdownConfig = {
  defineNodes: Table.defineNodes,
  parseBlock: [{ name: "Table", leaf: (_cx, leaf) => new GfmTableParser(leaf), before: "LinkReference" }],
};

function gfmTableParserOf(leaf: LeafBlock): GfmTableParser | null {
  const first = leaf.parsers[0];
  return first instanceof GfmTableParser ? first : null;
}

// A block is cut after `tablePieceLines` lines, counted from its first line when that holds a
// pipe, or from the header of a table that starts further down; the lines counted are the
// first and every further line that is neither blank nor indented (the lines the parser asks
// about).
function endTablePiece(_cx: BlockContext, line: Line, leaf: LeafBlock): boolean {
  const parser = gfmTableParserOf(leaf);
  if (!parser || parser.counted === null) return false;
  parser.counted += 1;
  // A block that is no table yet is not cut between a line and a delimiter row under it, which
  // may make the line a header.
  if (!parser.table && isDelimiterRow(line)) return false;
  return parser.counted > tablePieceLines;
}

/** The parser extension that cuts long tables into pieces; goes with `gfmTable`. */
export const tablePieces: MarkdownConfig = {
  parseBlock: [{ name: "TablePiece", endLeaf: endTablePiece }],
};

// The line after a piece is read this far to tell whether it could be a delimiter row; a longer
// line of nothing but delimiter characters is taken for one.
const lineLookahead = 256;

/** Only these characters make up a delimiter row (the parser also allows quote marks before it). */
const delimiterCharacters = /^[\s|:>-]*$/;

/** The text from `from` up to the next line break or `to`, whichever comes first. */
function lineFrom(input: Input, from: number, to: number): string {
  let line = "";
  for (let pos = from; pos < to; pos += lineLookahead) {
    const chunk = input.read(pos, Math.min(to, pos + lineLookahead));
    const newline = chunk.indexOf("\n");
    if (newline >= 0) return line + chunk.slice(0, newline);
    line += chunk;
  }
  return line;
}

/** Whether the line starting at `at` is indented less than four columns (as the parser counts them). */
function indentedLessThanFour(text: string, at: number): boolean {
  let column = 0;
  for (let i = at; i < text.length && column < 4; i++) {
    const ch = text.charCodeAt(i);
    if (ch === 32) column += 1;
    else if (ch === 9) column += 4 - (column % 4);
    else return true;
  }
  return column < 4;
}

/**
 * Whether the block at `from`..`to` of the input is a whole piece: a block that the parser ended
 * because of its length, and ends again at the same place in the text around it now. That holds
 * when its first line holds a pipe and it has `tablePieceLines` lines that the parser counts,
 * and the next line neither continues it (it is blank, or not indented) nor makes its last row
 * the header of a new table (a delimiter row right after it would, as the table extension looks
 * one line ahead).
 */
function isWholePiece(input: Input, from: number, to: number): boolean {
  if (!hasPipe(lineFrom(input, from, to))) return false;
  const text = input.read(from, to);
  let lines = 1;
  for (let i = text.indexOf("\n"); i >= 0 && lines < tablePieceLines; i = text.indexOf("\n", i + 1))
    if (indentedLessThanFour(text, i + 1)) lines += 1;
  if (lines < tablePieceLines) return false;
  if (to >= input.length) return true;
  if (input.read(to, to + 1) !== "\n") return false;
  const end = Math.min(input.length, to + 1 + lineLookahead);
  const next = lineFrom(input, to + 1, end);
  const whole = to + 1 + next.length < end || end === input.length;
  if (next.trim() === "") return whole;
  return indentedLessThanFour(next, 0) && !delimiterCharacters.test(next);
}

/**
 * The end, in document positions, of the last whole piece among the top-level blocks of an open
 * fragment, or null. Everything before a whole piece ended as it did because of text that the
 * fragment still holds unchanged.
 */
function lastWholePieceEnd(fragment: TreeFragment, input: Input): number | null {
  const offset = fragment.offset;
  let block = fragment.tree.topNode.childBefore(fragment.to + offset);
  while (block && block.to - offset > fragment.to) block = block.prevSibling;
  if (!block || block.from - offset < fragment.from) return null;
  if (block.name !== "Table" && block.name !== "Paragraph") return null;
  const to = block.to - offset;
  return isWholePiece(input, block.from - offset, to) ? to : null;
}

/** The fragments, each open one closed after its last whole piece and kept open beyond it. */
function closeAfterWholePieces(fragments: readonly TreeFragment[], input: Input): readonly TreeFragment[] {
  let out: TreeFragment[] | null = null;
  fragments.forEach((fragment, i) => {
    const end = fragment.openEnd ? lastWholePieceEnd(fragment, input) : null;
    if (end === null) {
      out?.push(fragment);
      return;
    }
    out ??= fragments.slice(0, i);
    out.push(new TreeFragment(fragment.from, end, fragment.tree, fragment.offset, fragment.openStart, false));
    if (end < fragment.to) out.push(new TreeFragment(end, fragment.to, fragment.tree, fragment.offset, true, true));
  });
  return out ?? fragments;
}

/**
 * The fragments, none of them starting at the start of the text right after an edit. The parser
 * takes a block over from a fragment that holds the character before the block, the line break
 * that ends the line above, so that an edit before that line break is one the block followed; at
 * the start of the text there is no such character, and it takes over a fragment that starts
 * there even when an edit just ended there. Removing the indent of an indented first line left
 * its code block so. Starting such a fragment one character later keeps the first block from
 * being taken over and leaves the rest as it was.
 */
function openAfterStartEdit(fragments: readonly TreeFragment[]): readonly TreeFragment[] {
  const first = fragments[0];
  if (!first || first.from > 0 || !first.openStart) return fragments;
  const rest = fragments.slice(1);
  if (first.to <= 1) return rest;
  return [new TreeFragment(1, first.to, first.tree, first.offset, true, first.openEnd), ...rest];
}

class TablePieceReuse extends Parser {
  constructor(private readonly inner: Parser) {
    super();
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    return this.inner.createParse(input, closeAfterWholePieces(openAfterStartEdit(fragments), input), ranges);
  }
}

/**
 * The Markdown parser (with `tablePieces`) that takes earlier trees over up to their last whole
 * piece, and never takes the first block over after an edit at the start of the text.
 */
export function tablePieceReuse(markdownParser: Parser): Parser {
  return new TablePieceReuse(markdownParser);
}
