import { describe, expect, it } from "vitest";
import { EditorSelection, EditorState } from "@codemirror/state";
import { ensureSyntaxTree } from "@codemirror/language";
import { markdownSupport } from "../../editor/extensions";
import { markdownTableExtensions, readTable, walkTables } from ".";
import exportTables from "./exportTables.json";

interface Read {
  header: string[];
  rows: number;
}

// What the export makes of every line of a set of lines above a table and below one, in every
// container, lazy and not: each table's header and number of body rows, read from
// export_document's HTML by tests/blackbox/table_cases.py (which writes this file again, and
// whose black-box test checks it against the export).
const cases = Object.entries(exportTables as Record<string, { source: string; tables: Read[] }>);

// A link reference definition in a quote or list, then lazy lines: GFM reads the lines as the
// paragraph the definition starts, so the delimiter row among them (lazy too) makes no table.
// The Markdown parser's own link reference parser ends the block at the first line it cannot
// take, before the table extension sees it, and the lines after it then start blocks at top
// level; only dropping that parser from the block would keep it open, losing the definition.
const linkReferenceThenLazyLines = new Set([
  '"[ref]: /url" above a table, quote, lazy',
  '"[ref]: /url" above a table, bullet, lazy',
  '"[ref]: /url" above a table, ordered, lazy',
]);

function editorTables(source: string): Read[] {
  const state = EditorState.create({
    doc: source,
    selection: EditorSelection.cursor(0),
    extensions: [markdownSupport(), markdownTableExtensions(true)],
  });
  const tree = ensureSyntaxTree(state, state.doc.length, Infinity)!;
  const found: Read[] = [];
  walkTables(tree, state.doc, 0, state.doc.length, (table) => {
    const content = readTable(state, table);
    if (content) found.push({ header: content.header, rows: content.rows.length });
  });
  return found;
}

describe("the tables around a line, as the export reads them", () => {
  it("holds every case", () => {
    expect(cases).toHaveLength(861);
    for (const name of linkReferenceThenLazyLines) expect(exportTables).toHaveProperty([name]);
  });

  it.each(cases.filter(([name]) => !linkReferenceThenLazyLines.has(name)))("%s", (_name, { source, tables }) => {
    expect(editorTables(source)).toEqual(tables);
  });

  it.each(cases.filter(([name]) => linkReferenceThenLazyLines.has(name)))("%s: left as the parser reads it", (_name, { source, tables }) => {
    expect(tables).toEqual([]);
    expect(editorTables(source)).toEqual([{ header: ["a", "b"], rows: 1 }]);
  });
});
