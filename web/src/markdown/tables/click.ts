// A click on a drawn table's cell puts the cursor into that cell's text in the source: at the
// character clicked when the web view can tell it, else at the end of the cell's text. Left to
// itself the editor would put it at the edge of the widget, the table's first or last position.
import type { Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { SyntaxNode } from "@lezer/common";
import { plainClick, pointedSelection } from "../pointing";
import { rowCellSpans, walkTables } from "./read";

/** Where the character offset `offset` of a cell's drawn text stands in the source (see `cellAt`). */
export interface CellTarget {
  /** The table's first position in the document. */
  tableFrom: number;
  /** 0 for the header row, then 1 for the first body row and so on. */
  row: number;
  column: number;
  /** The offset into the cell's drawn text, or null when it is not known. */
  offset: number | null;
}

// How long a press on a cell may wait for the parser to reach the table, in ms.
const clickParseBudget = 500;

/** The document position of a cell target, or null when the table has no such cell. */
export function cellPosition(view: EditorView, target: CellTarget): number | null {
  const state = view.state;
  // After an edit the parse stops after a few milliseconds and the rest follows in the
  // background: on a busy machine a table drawn below the edit may not be in the tree yet. A
  // drawn table lies in the viewport, so the parse is brought that far.
  const upTo = Math.max(view.viewport.to, target.tableFrom);
  const tree = ensureSyntaxTree(state, upTo, clickParseBudget) ?? syntaxTree(state);
  const tables: SyntaxNode[] = [];
  walkTables(tree, state.doc, target.tableFrom, target.tableFrom, (node) => {
    if (node.from === target.tableFrom) tables.push(node);
  });
  const table = tables[0];
  if (!table) return null;
  const row = target.row === 0 ? table.getChild("TableHeader") : (table.getChildren("TableRow")[target.row - 1] ?? null);
  if (!row) return null;
  const cell = rowCellSpans(state, row)[target.column];
  if (!cell) return null;
  if (target.offset === null) return cell.to;
  return Math.min(cell.from + Math.max(0, target.offset), cell.to);
}

/** The offset into `cell`'s text of the caret position at a point, when the web view can tell it. */
function caretOffset(cell: HTMLElement, x: number, y: number): number | null {
  const doc = cell.ownerDocument as Document & { caretRangeFromPoint?: (x: number, y: number) => Range | null };
  const text = cell.firstChild;
  if (!text || text.nodeType !== Node.TEXT_NODE) return null;
  const range = doc.caretRangeFromPoint?.(x, y);
  if (range && range.startContainer === text) return range.startOffset;
  const position = doc.caretPositionFromPoint?.(x, y);
  if (position && position.offsetNode === text) return position.offset;
  return null;
}

/** The cell a press landed on, or null when it is not a cell of a drawn table of this editor. */
export function cellAt(view: EditorView, event: MouseEvent): CellTarget | null {
  const target = event.target as Element | null;
  if (!target?.closest || target.closest(".cm-md-col-resize")) return null;
  const cell = target.closest("td, th") as HTMLTableCellElement | null;
  const table = cell?.closest("table.cm-md-table");
  const box = table?.parentElement;
  const tr = cell?.parentElement as HTMLTableRowElement | null | undefined;
  if (!cell || !table || !box || !tr || !view.contentDOM.contains(box)) return null;
  let tableFrom: number;
  try {
    tableFrom = view.posAtDOM(box);
  } catch {
    return null;
  }
  const inHead = tr.parentElement?.tagName === "THEAD";
  return {
    tableFrom,
    row: inHead ? 0 : tr.sectionRowIndex + 1,
    column: cell.cellIndex,
    offset: caretOffset(cell, event.clientX, event.clientY),
  };
}

/** Clicks on the cells of drawn tables, in an editable Markdown document. */
export const tableCellClicks: Extension = EditorView.mouseSelectionStyle.of((view, event) => {
  if (!plainClick(event)) return null;
  const target = cellAt(view, event);
  const pos = target && cellPosition(view, target);
  return pos === null || pos === undefined ? null : pointedSelection(view, event, pos);
});
