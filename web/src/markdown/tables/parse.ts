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
import { parser as commonmarkParser, Table, type BlockContext, type LeafBlock, type LeafBlockParser, type Line, type MarkdownConfig } from "@lezer/markdown";
import { maxWidgetRows } from "./read";

/**
 * The lines of one piece. Larger than a widget's rows plus its header and delimiter, so a table
 * that was cut is always one that shows as its source: no widget ever draws only a piece of a
 * table.
 */
export const tablePieceLines = 2 * maxWidgetRows;

// The lines the parser has read into each block whose first line holds a pipe, the first line
// and every further line that is neither blank nor indented (the lines it is asked about); null
// for a block that does not, which is left as the parser makes it.
const linesRead = new WeakMap<LeafBlock, number | null>();

function endTablePiece(_cx: BlockContext, _line: Line, leaf: LeafBlock): boolean {
  let read = linesRead.get(leaf);
  if (read === undefined) read = hasPipe(firstLine(leaf.content)) ? 1 : null;
  if (read === null) {
    linesRead.set(leaf, null);
    return false;
  }
  read += 1;
  linesRead.set(leaf, read);
  return read > tablePieceLines;
}

function firstLine(text: string): string {
  const end = text.indexOf("\n");
  return end < 0 ? text : text.slice(0, end);
}

/**
 * Whether a line holds a pipe that is not escaped: the lines that the table extension reads as a
 * possible table, and the only ones a block is cut after. A paragraph whose first line does not
 * is one a table may interrupt, so cutting it would let a piece start with a line that keeps a
 * table further down from interrupting it.
 */
function hasPipe(line: string): boolean {
  for (let i = 0; i < line.length; i++) {
    const ch = line.charCodeAt(i);
    if (ch === 124) return true;
    if (ch === 92) i++;
  }
  return false;
}

// A line of three or more dashes right under a table is a rule, as GFM reads it: a table is no
// paragraph, so it cannot be the text of a setext heading. The Markdown parser offers such a line
// to its setext heading first, which takes the whole table as the heading's text; ending the table
// before the line leaves it to the rule.
const dashRule = /^-{3,}[ \t]*$/;

// Whether a block's first two lines make a table header, read by the table extension itself.
const tableProbe = commonmarkParser.configure([Table]);

function isTable(content: string): boolean {
  const first = content.indexOf("\n");
  if (first < 0 || !hasPipe(content.slice(0, first))) return false;
  const second = content.indexOf("\n", first + 1);
  const head = second < 0 ? content : content.slice(0, second);
  return tableProbe.parse(head).topNode.firstChild?.name === "Table";
}

function endTableAtRule(_cx: BlockContext, line: Line, leaf: LeafBlock): boolean {
  return line.next === 45 && dashRule.test(line.text.slice(line.pos)) && isTable(leaf.content);
}

// A line that would underline a paragraph as a setext heading is a row when it stands right under
// a table: "===", "--", "=" and the like. The Markdown parser offers every line of a block to the
// table parser and then to the setext heading parser, which takes the block as the heading's text;
// dropping the heading parser from a block that reads as a table leaves the line to the table.
const underline = /^(?:=+|-+)[ \t]*$/;

class TableKeepsUnderline implements LeafBlockParser {
  nextLine(_cx: BlockContext, line: Line, leaf: LeafBlock): boolean {
    if ((line.next === 61 || line.next === 45) && underline.test(line.text.slice(line.pos)) && isTable(leaf.content))
      leaf.parsers.splice(leaf.parsers.indexOf(this) + 1);
    return false;
  }

  finish(): boolean {
    return false;
  }
}

// A list item starts under a table even where it could not interrupt a paragraph: empty ("-",
// "1."), or ordered from another number than 1. A lone "-" would otherwise underline the table.
const listItemStart = /^(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;

// Asked about every line of every block, so the first character is looked at before the line is cut.
function mayStartListItem(ch: number): boolean {
  return ch === 45 || ch === 43 || ch === 42 || (ch >= 48 && ch <= 57);
}

function endTableAtListItem(_cx: BlockContext, line: Line, leaf: LeafBlock): boolean {
  return mayStartListItem(line.next) && listItemStart.test(line.text.slice(line.pos)) && isTable(leaf.content);
}

/**
 * The parser extension that reads the lines right under a table as GFM does where the Markdown
 * parser would make the table the text of a setext heading: a rule of dashes ends the table, a
 * list item ends it, and any other underline is a row of it. Goes after the GFM table extension.
 */
export const linesUnderTable: MarkdownConfig = {
  parseBlock: [
    { name: "TableThenRule", endLeaf: endTableAtRule },
    { name: "TableThenList", endLeaf: endTableAtListItem },
    {
      name: "TableKeepsUnderline",
      leaf: (_cx, leaf) => (hasPipe(firstLine(leaf.content)) ? new TableKeepsUnderline() : null),
      before: "SetextHeading",
    },
  ],
};

/** The parser extension that cuts long tables into pieces; goes with the GFM table extension. */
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
