// GFM tables in Markdown documents: drawn as table widgets with resizable columns, shown as
// source while the selection is in them, and their column widths handed to the export.
import type { Extension } from "@codemirror/state";
import { tableDecorationsField } from "./field";
import { tableWidthsField } from "./widths";

/** The table extensions of a Markdown editor state: the widths, then the decorations. */
export function markdownTableExtensions(preview: boolean): Extension {
  return [tableWidthsField, tableDecorationsField(preview)];
}

export { buildTableDecorations, findTables, firstUnchangedBlock, tableDecorationsField, type TableDecorations } from "./field";
export { tableWidthPercentages, exportParseBudget } from "./exportWidths";
export { gfmTable, tablePieceLines, tablePieceReuse, tablePieces } from "./parse";
export { tableArrowKeys } from "./arrows";
export { cellAt, cellPosition, tableCellClicks, type CellTarget } from "./click";
export { alignmentOf, alignmentsOf, continuesCutTable, maxWidgetRows, readTable, rowCellSpans, rowCells, tableRowCount, walkTables, type CellSpan, type ColumnAlign, type TableContent } from "./read";
export { TableWidget, applyWidths, commitWidths, resizeHandleTitle } from "./widget";
export { minColumnWidth, setTableWidths, tableWidthsField, type TableWidths } from "./widths";
