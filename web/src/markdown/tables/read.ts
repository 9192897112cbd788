// Reading GFM tables out of the Markdown syntax tree: where they are, their alignments and the
// text of every cell.
import type { EditorState } from "@codemirror/state";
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

/** Calls `onTable` for every table node that touches [from, to], in document order. */
export function walkTables(tree: Tree, from: number, to: number, onTable: (table: SyntaxNode) => void): void {
  tree.iterate({
    from,
    to,
    enter: (node) => {
      if (node.name === "Table") {
        onTable(node.node);
        return false;
      }
      return containers.has(node.name);
    },
  });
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

/**
 * The cell texts of a header or body row. The parser makes no node for an empty cell, so the
 * cells are cut at the row's pipe delimiters instead: every stretch between two pipes is a
 * cell, empty or not, and so is text before the first or after the last pipe (a row may leave
 * out its outer pipes).
 */
export function rowCells(state: EditorState, row: SyntaxNode): string[] {
  const pipes: number[] = [];
  for (let child = row.firstChild; child; child = child.nextSibling)
    if (child.name === "TableDelimiter") pipes.push(child.from);
  const text = (from: number, to: number) => state.doc.sliceString(from, to).trim();
  if (pipes.length === 0) return [text(row.from, row.to)];
  const cells: string[] = [];
  const lead = text(row.from, pipes[0]);
  if (lead !== "") cells.push(lead);
  for (let i = 0; i + 1 < pipes.length; i++) cells.push(text(pipes[i] + 1, pipes[i + 1]));
  const tail = text(pipes[pipes.length - 1] + 1, row.to);
  if (tail !== "") cells.push(tail);
  return cells;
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
