import { afterEach, describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { ensureSyntaxTree } from "@codemirror/language";
import { markdownSupport } from "../../editor/extensions";
import { markdownWysiwygPlugin } from "../live";
import { cellAt, cellPosition, readTable, rowCellSpans, tableCellClicks, walkTables } from ".";

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function viewOf(doc: string): EditorView {
  const state = EditorState.create({
    doc,
    selection: { anchor: doc.length },
    extensions: [markdownSupport(), ...markdownWysiwygPlugin(false), tableCellClicks],
  });
  ensureSyntaxTree(state, state.doc.length, Infinity);
  const view = new EditorView({ state: state.update({}).state, parent: document.body });
  views.push(view);
  return view;
}

const document_ = `# Companies

Some notes above the table.

| Company | Founded | Notes |
|:--------|--------:|-------|
| Zq9 | 1999 | one |
| Acme Corp |  | two \\| three |
Nordwind | 2004 | last, no outer pipes

end
`;

describe("the spans of a row's cells", () => {
  it("every cell's span holds exactly the text the widget draws, empty cells and rows without outer pipes too", () => {
    const view = viewOf(document_);
    const state = view.state;
    walkTables(ensureSyntaxTree(state, state.doc.length, Infinity)!, state.doc, 0, state.doc.length, (table) => {
      const content = readTable(state, table)!;
      const rows = [table.getChild("TableHeader")!, ...table.getChildren("TableRow")];
      const drawn = [content.header, ...content.rows];
      rows.forEach((row, i) => {
        const spans = rowCellSpans(state, row);
        expect(spans.map((s) => state.doc.sliceString(s.from, s.to))).toEqual(drawn[i]);
      });
    });
    // The empty cell of "Acme Corp": one space in from its pipe.
    const line = state.doc.line(8);
    const spans = rowCellSpans(state, tableRowAt(state, line.from));
    expect(spans[1].from).toBe(spans[1].to);
    expect(state.doc.sliceString(line.from, spans[1].from)).toBe("| Acme Corp | ");
  });
});

function tableRowAt(state: EditorState, pos: number) {
  let node = ensureSyntaxTree(state, state.doc.length, Infinity)!.resolveInner(pos, 1);
  while (node.name !== "TableRow" && node.parent) node = node.parent;
  return node;
}

describe("a click on a drawn table's cell", () => {
  const tableFrom = document_.indexOf("| Company");

  it.each([
    ["a header cell, character known", 0, 1, 3, "| Company | Fou"],
    ["a header cell, character not known", 0, 0, null, "| Company"],
    ["the first body cell", 1, 0, 0, "| "],
    ["a body cell, character known", 1, 2, 2, "| Zq9 | 1999 | on"],
    ["a body cell, character not known", 2, 2, null, "| Acme Corp |  | two \\| three"],
    ["an empty cell", 2, 1, null, "| Acme Corp | "],
    ["an offset past the text ends at its end", 1, 0, 40, "| Zq9"],
    ["a row without outer pipes", 3, 2, null, "Nordwind | 2004 | last, no outer pipes"],
  ])("%s", (_name, row, column, offset, before) => {
    const view = viewOf(document_);
    const pos = cellPosition(view, { tableFrom, row, column, offset });
    expect(pos).not.toBeNull();
    const line = view.state.doc.lineAt(pos!);
    expect(view.state.sliceDoc(line.from, pos!)).toBe(before);
    expect(line.number).toBe(5 + (row === 0 ? 0 : row + 1));
  });

  it("a cell the table does not have gives nothing", () => {
    const view = viewOf(document_);
    expect(cellPosition(view, { tableFrom, row: 9, column: 0, offset: null })).toBeNull();
    expect(cellPosition(view, { tableFrom, row: 1, column: 7, offset: null })).toBeNull();
    expect(cellPosition(view, { tableFrom: tableFrom + 1, row: 1, column: 0, offset: null })).toBeNull();
  });

  it("a press on a drawn cell finds its table, row and column; one on a drag handle is the handle's", () => {
    const view = viewOf(document_);
    const cells = [...view.contentDOM.querySelectorAll<HTMLElement>("table.cm-md-table td, table.cm-md-table th")];
    const two = cells.find((c) => c.textContent === "two \\| three")!;
    const target = (el: Element) => cellAt(view, { target: el, clientX: 0, clientY: 0 } as unknown as MouseEvent);
    expect(target(two)).toEqual({ tableFrom, row: 2, column: 2, offset: null });
    const founded = cells.find((c) => c.tagName === "TH" && c.textContent === "Founded")!;
    expect(target(founded)).toEqual({ tableFrom, row: 0, column: 1, offset: null });
    expect(target(founded.querySelector(".cm-md-col-resize")!)).toBeNull();
    expect(target(view.contentDOM.querySelector(".cm-line")!)).toBeNull();
  });

  it("after typing above the table, a press still finds the table where it now stands", () => {
    const view = viewOf(document_);
    view.dispatch({ changes: { from: 0, insert: "Intro line\n\n" } });
    const cell = [...view.contentDOM.querySelectorAll<HTMLElement>("table.cm-md-table td")].find((c) => c.textContent === "one")!;
    const target = cellAt(view, { target: cell, clientX: 0, clientY: 0 } as unknown as MouseEvent)!;
    expect(target.tableFrom).toBe(tableFrom + "Intro line\n\n".length);
    const pos = cellPosition(view, target)!;
    expect(view.state.sliceDoc(view.state.doc.lineAt(pos).from, pos)).toBe("| Zq9 | 1999 | one");
  });
});
