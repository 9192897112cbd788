// The column widths that an export lays its tables out with: per table, in document order, the
// stored widths as percentages of their sum, or null for a table at automatic widths.
import type { EditorState } from "@codemirror/state";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { readTable, walkTables } from "./read";
import { tableWidthsField } from "./widths";

/** How long an export waits for the parser to reach the end of the document, in ms. */
export const exportParseBudget = 500;

export function tableWidthPercentages(state: EditorState): (number[] | null)[] {
  const stored = state.field(tableWidthsField, false);
  if (!stored || stored.size === 0) return [];
  const tree = ensureSyntaxTree(state, state.doc.length, exportParseBudget) ?? syntaxTree(state);
  const result: (number[] | null)[] = [];
  walkTables(tree, state.doc, 0, state.doc.length, (table) => {
    const content = readTable(state, table);
    if (!content) return;
    const widths = stored.get(table.from);
    const sum = widths ? widths.reduce((total, w) => total + w, 0) : 0;
    if (!widths || widths.length !== content.header.length || !(sum > 0)) result.push(null);
    else result.push(widths.map((w) => Math.round((w / sum) * 10_000) / 100));
  });
  return result;
}
