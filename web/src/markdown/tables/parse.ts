// Long tables are parsed in pieces. The Markdown parser reads a table as one block and parses
// the whole block again after any edit inside it, in one step it cannot interrupt, so a
// keystroke in a table of 50,000 rows cost a parse of all of them. Cut after a fixed number of
// lines, the rows beyond the first piece become blocks of their own (paragraphs of rows, which
// read the same as source): an edit parses its own piece again and takes the later pieces over
// unchanged. The parser reuses nothing before an edit back to the last blank line, so an edit
// deep in a long table still parses the pieces above it again, but in steps that it can spread
// over several frames instead of one freeze.
import type { BlockContext, LeafBlock, Line, MarkdownConfig } from "@lezer/markdown";
import { maxWidgetRows } from "./read";

/**
 * The lines of one piece. Larger than a widget's rows plus its header and delimiter, so a table
 * that was cut is always one that shows as its source: no widget ever draws only a piece of a
 * table.
 */
export const tablePieceLines = 2 * maxWidgetRows;

// The lines the parser has read into each block whose first line holds a pipe; null for a block
// that does not, which is left as the parser makes it. Asked once for every further line.
const linesRead = new WeakMap<LeafBlock, number | null>();

function endTablePiece(_cx: BlockContext, _line: Line, leaf: LeafBlock): boolean {
  let read = linesRead.get(leaf);
  if (read === undefined) read = leaf.content.includes("|") ? 1 : null;
  if (read === null) {
    linesRead.set(leaf, null);
    return false;
  }
  read += 1;
  linesRead.set(leaf, read);
  return read > tablePieceLines;
}

/** The parser extension that cuts long tables into pieces; goes with the GFM table extension. */
export const tablePieces: MarkdownConfig = {
  parseBlock: [{ name: "TablePiece", endLeaf: endTablePiece }],
};
