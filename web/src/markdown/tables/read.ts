// Reading GFM tables out of the Markdown syntax tree: where they are, their alignments and the
// text of every cell.
import type { EditorState, Text } from "@codemirror/state";
import type { SyntaxNode, Tree } from "@lezer/common";

export type ColumnAlign = "left" | "center" | "right" | null;

export interface TableContent {
  header: string[];
  align: ColumnAlign[];
  rows: string[][];
}

/**
 * Tables of more body rows than this show as their source, as typed. A widget draws all of its
 * rows at once, and the web view lays an automatically sized table out by measuring every cell,
 * so a widget of tens of thousands of rows takes seconds to draw. A table this long is read by
 * scrolling its source anyway; the parser cuts tables at twice this (see `tablePieceLines`).
 */
export const maxWidgetRows = 500;

// Tables stand at top level or inside quotes and lists; nothing else can hold one.
const containers = new Set(["Document", "Blockquote", "BulletList", "OrderedList", "ListItem"]);

/**
 * Calls `onTable` for every table that touches [from, to], in document order. A table node that
 * is only rows of a longer table cut into pieces (see `tablePieces`) is left out.
 */
export function walkTables(tree: Tree, doc: Text, from: number, to: number, onTable: (table: SyntaxNode) => void): void {
  tree.iterate({
    from,
    to,
    enter: (node) => {
      if (node.name === "Table") {
        if (!continuesCutTable(node.node, doc)) onTable(node.node);
        return false;
      }
      return containers.has(node.name);
    },
  });
}

/** The block before `node` in its container, passing over the container's own marks. */
function blockBefore(node: SyntaxNode): SyntaxNode | null {
  let prev = node.prevSibling;
  while (prev && (prev.name === "QuoteMark" || prev.name === "ListMark")) prev = prev.prevSibling;
  return prev;
}

/** Whether `after` starts on the line right after the one `before` ends on. */
function onNextLine(before: SyntaxNode, after: SyntaxNode, doc: Text): boolean {
  const between = doc.sliceString(before.to, after.from);
  const first = between.indexOf("\n");
  return first >= 0 && between.indexOf("\n", first + 1) < 0;
}

/**
 * Whether a block is a later piece of a cut table. A table and a paragraph take every further
 * line until a blank one or a block that interrupts them, and neither a table nor a paragraph
 * interrupts a table, nor a paragraph a paragraph: a table or paragraph on the line right under a
 * table, or a paragraph right under a paragraph, is there only because the parser cut a long
 * block, and continues it. So the blocks above, line by line, tell: reaching a table, the block
 * is rows of that table (a piece that reads as a table of its own, a row of dashes under its
 * first row, is rows like any other); reaching anything else first, it is what it reads as.
 */
export function continuesCutTable(block: SyntaxNode, doc: Text): boolean {
  let next = block;
  for (let prev = blockBefore(block); prev; next = prev, prev = blockBefore(prev)) {
    if ((prev.name !== "Table" && prev.name !== "Paragraph") || !onNextLine(prev, next, doc)) return false;
    if (next.name === "Paragraph" && startsWithLonePipe(next, doc)) return false;
    if (prev.name === "Table") return true;
  }
  return false;
}

/**
 * Whether a block's first line is a lone pipe: a row of no cell, which ends a table and starts a
 * paragraph right under it, where no piece starts (every line of a piece is a row).
 */
function startsWithLonePipe(block: SyntaxNode, doc: Text): boolean {
  const line = doc.lineAt(block.from);
  return doc.sliceString(block.from, line.to).trim() === "|";
}

/** The end of the run of pieces that the top-level block `block` begins or belongs to. */
export function endOfPieces(block: SyntaxNode, doc: Text): number {
  let last = block;
  for (let next = last.nextSibling; next && (next.name === "Table" || next.name === "Paragraph") && onNextLine(last, next, doc); next = next.nextSibling)
    last = next;
  return last.to;
}

/** The number of body rows of a table, counted by its lines without reading them: its lines
 *  less the header and the delimiter row. */
export function tableRowCount(state: EditorState, table: SyntaxNode): number {
  const doc = state.doc;
  return Math.max(0, doc.lineAt(table.to).number - doc.lineAt(table.from).number - 1);
}

/** The alignment a delimiter piece such as ":--:" gives its column. */
export function alignmentOf(piece: string): ColumnAlign {
  const start = piece.startsWith(":");
  const end = piece.endsWith(":");
  if (start && end) return "center";
  if (end) return "right";
  if (start) return "left";
  return null;
}

export function alignmentsOf(delimiterRow: string): ColumnAlign[] {
  return delimiterRow
    .split("|")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "")
    .map(alignmentOf);
}

/** Where a cell's text stands in the document, without the white space around it. */
export interface CellSpan {
  from: number;
  to: number;
}

/**
 * The cells of a header or body row. The parser makes no node for an empty cell, so the cells
 * are cut at the row's pipe delimiters instead: every stretch between two pipes is a cell, empty
 * or not, and so is text before the first or after the last pipe (a row may leave out its outer
 * pipes). An empty cell's span is empty, one space in from its opening pipe where there is one.
 */
export function rowCellSpans(state: EditorState, row: SyntaxNode): CellSpan[] {
  const doc = state.doc;
  const pipes: number[] = [];
  for (let child = row.firstChild; child; child = child.nextSibling)
    if (child.name === "TableDelimiter") pipes.push(child.from);
  const span = (from: number, to: number): CellSpan => {
    const text = doc.sliceString(from, to);
    const lead = text.length - text.trimStart().length;
    if (lead === text.length) return { from: from + Math.min(1, lead), to: from + Math.min(1, lead) };
    return { from: from + lead, to: to - (text.length - text.trimEnd().length) };
  };
  if (pipes.length === 0) return [span(row.from, row.to)];
  const cells: CellSpan[] = [];
  const lead = span(row.from, pipes[0]);
  if (lead.to > lead.from) cells.push(lead);
  for (let i = 0; i + 1 < pipes.length; i++) cells.push(span(pipes[i] + 1, pipes[i + 1]));
  const tail = span(pipes[pipes.length - 1] + 1, row.to);
  if (tail.to > tail.from) cells.push(tail);
  return cells;
}

/** The cell texts of a header or body row (see `rowCellSpans`). */
export function rowCells(state: EditorState, row: SyntaxNode): string[] {
  return rowCellSpans(state, row).map((cell) => state.doc.sliceString(cell.from, cell.to));
}

/** The table's header, alignments and rows; null for a table without a header row. */
export function readTable(state: EditorState, table: SyntaxNode): TableContent | null {
  const headerNode = table.getChild("TableHeader");
  if (!headerNode) return null;
  const delimiter = table.getChild("TableDelimiter");
  const align = delimiter ? alignmentsOf(state.doc.sliceString(delimiter.from, delimiter.to)) : [];
  const rows = table.getChildren("TableRow").map((row) => rowCells(state, row));
  return { header: rowCells(state, headerNode), align, rows };
}
