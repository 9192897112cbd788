import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorSelection, EditorState, type Extension, type TransactionSpec } from "@codemirror/state";
import { Decoration, EditorView } from "@codemirror/view";
import { ensureSyntaxTree, type LanguageSupport, syntaxTree } from "@codemirror/language";
import { history, redo, undo } from "@codemirror/commands";
import { type Tree, TreeFragment } from "@lezer/common";
import { markdownSupport } from "../../editor/extensions";
import { markdownWysiwygPlugin } from "../live";
import {
  alignmentOf,
  alignmentsOf,
  buildTableDecorations,
  maxWidgetRows,
  tablePieceLines,
  commitWidths,
  markdownTableExtensions,
  readTable,
  resizeHandleTitle,
  setTableWidths,
  tableDecorationsField,
  TableWidget,
  tableWidthPercentages,
  tableWidthsField,
  walkTables,
  type TableContent,
} from ".";

function stateOf(doc: string, options: { preview?: boolean; cursor?: number; extra?: Extension } = {}): EditorState {
  const state = EditorState.create({
    doc,
    selection: EditorSelection.cursor(options.cursor ?? doc.length),
    extensions: [markdownSupport(), markdownTableExtensions(!!options.preview), options.extra ?? []],
  });
  return complete(state);
}

/**
 * The state once the parser reached the end of the text, as it does in the background: a parse
 * stops after a few milliseconds, which a busy machine can spend before the end of even a short
 * text, and the next transaction brings the rest.
 */
function complete(state: EditorState): EditorState {
  ensureSyntaxTree(state, state.doc.length, Infinity);
  const next = state.update({}).state;
  expect(syntaxTree(next).length).toBe(next.doc.length);
  return next;
}

function tablesOf(state: EditorState): TableContent[] {
  const found: TableContent[] = [];
  walkTables(ensureSyntaxTree(state, state.doc.length, Infinity)!, state.doc, 0, state.doc.length, (t) => {
    const content = readTable(state, t);
    if (content) found.push(content);
  });
  return found;
}

/** The table decorations as plain data: range, then the widget's fields or the mark's class. */
function describeDecorations(state: EditorState, preview = false, fresh = false): unknown[] {
  const set = fresh ? buildTableDecorations(state, preview).decorations : state.field(tableDecorationsField(preview)).decorations;
  const out: unknown[] = [];
  set.between(0, state.doc.length, (from, to, value: Decoration) => {
    const widget = value.spec.widget as TableWidget | undefined;
    out.push(
      widget
        ? [from, to, "widget", widget.header, widget.align, widget.rows, widget.widths]
        : [from, to, "mark", value.spec.class],
    );
  });
  return out;
}

function widgetAt(state: EditorState, from: number): TableWidget | null {
  let found: TableWidget | null = null;
  state.field(tableDecorationsField(false)).decorations.between(from, from, (f, _t, value) => {
    if (f === from && value.spec.widget instanceof TableWidget) found = value.spec.widget;
  });
  return found;
}

const twoColumns = "| a | b |\n|---|---|\n| 1 | 2 |";

describe("table alignments", () => {
  it.each([
    [":--", "left"],
    ["--:", "right"],
    [":-:", "center"],
    ["---", null],
    [":", "center"],
  ])("delimiter piece %s gives %s", (piece, align) => {
    expect(alignmentOf(piece)).toBe(align);
  });

  it.each([
    ["|:--|--:|:-:|---|", ["left", "right", "center", null]],
    [" :-- | --: ", ["left", "right"]],
    ["| --- |", [null]],
  ])("delimiter row %j", (row, aligns) => {
    expect(alignmentsOf(row)).toEqual(aligns);
  });

  it("the widget aligns each cell of a column as its delimiter says", () => {
    const [table] = tablesOf(stateOf("| l | c | r | n |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |\n\n"));
    expect(table.align).toEqual(["left", "center", "right", null]);
    const view = new EditorView({ parent: document.body, state: stateOf("| l | c | r | n |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |\n\nend") });
    const cells = [...view.dom.querySelectorAll(".cm-md-table td")] as HTMLElement[];
    expect(cells.map((c) => c.style.textAlign)).toEqual(["left", "center", "right", ""]);
    view.destroy();
  });
});

describe("table cells", () => {
  it.each<[string, string, string[], string[][]]>([
    ["empty cells keep their column", "| a | | c |\n|---|---|---|\n| 1 |  | 3 |\n|  | x | |", ["a", "", "c"], [["1", "", "3"], ["", "x", ""]]],
    ["rows without outer pipes", "a | b | c\n--|--|--\nx | | z\n1 | ", ["a", "b", "c"], [["x", "", "z"], ["1"]]],
    ["escaped pipes stay inside their cell", "| a | b |\n|---|---|\n| \\| | `x` |", ["a", "b"], [["\\|", "`x`"]]],
    ["a table inside a quote", "> | q | r |\n> |---|---|\n> | 1 |  |", ["q", "r"], [["1", ""]]],
    ["a table inside a list item", "- item\n\n  | q | r |\n  |---|---|\n  |  | 2 |", ["q", "r"], [["", "2"]]],
  ])("%s", (_name, doc, header, rows) => {
    const [table] = tablesOf(stateOf(doc));
    expect(table.header).toEqual(header);
    expect(table.rows).toEqual(rows);
  });

  it("cell text is drawn as text, never as markup", () => {
    const doc = "| <b>bold</b> | <img src=x onerror=alert(1)> |\n|---|---|\n| &amp; | **x** |\n\nend";
    const view = new EditorView({ parent: document.body, state: stateOf(doc) });
    const table = view.dom.querySelector(".cm-md-table")!;
    expect([...table.querySelectorAll("th, td")].map((c) => c.textContent)).toEqual([
      "<b>bold</b>",
      "<img src=x onerror=alert(1)>",
      "&amp;",
      "**x**",
    ]);
    expect(table.querySelector("b, img")).toBeNull();
    view.destroy();
  });
});

describe("widget or source, by the selection", () => {
  const doc = `before\n\n${twoColumns}\n\nafter`;
  const tableFrom = doc.indexOf("|");
  const tableTo = tableFrom + twoColumns.length;

  it("shows the widget until the cursor touches the table, then its dimmed source, then the widget again", () => {
    let state = stateOf(doc, { cursor: 0 });
    expect(describeDecorations(state)).toEqual([[tableFrom, tableTo, "widget", ["a", "b"], [null, null], [["1", "2"]], null]]);
    for (const cursor of [tableFrom, tableFrom + 5, tableTo]) {
      state = state.update({ selection: { anchor: cursor } }).state;
      expect(describeDecorations(state)).toEqual([[tableFrom, tableTo, "mark", "cm-md-mark-active"]]);
    }
    state = state.update({ selection: { anchor: doc.length } }).state;
    expect(describeDecorations(state)).toEqual([[tableFrom, tableTo, "widget", ["a", "b"], [null, null], [["1", "2"]], null]]);
  });

  it("a selection that reaches into the table from outside counts too", () => {
    const state = stateOf(doc, { cursor: 0 }).update({ selection: { anchor: 0, head: tableFrom + 1 } }).state;
    expect(describeDecorations(state)).toEqual([[tableFrom, tableTo, "mark", "cm-md-mark-active"]]);
  });

  it("in preview the widget stays whatever the selection", () => {
    const state = stateOf(doc, { preview: true, cursor: tableFrom + 3 });
    expect(describeDecorations(state, true)).toEqual([[tableFrom, tableTo, "widget", ["a", "b"], [null, null], [["1", "2"]], null]]);
  });

  it("in a view: a widget with one handle per header cell; a click on the table moves the cursor into it", () => {
    const view = new EditorView({ parent: document.body, state: stateOf(doc, { cursor: 0 }) });
    const table = view.dom.querySelector("table.cm-md-table")!;
    expect(table.querySelectorAll("colgroup col")).toHaveLength(2);
    const handles = [...table.querySelectorAll("th > span.cm-md-col-resize")];
    expect(handles.map((h) => [h.getAttribute("aria-hidden"), (h as HTMLElement).title])).toEqual([
      ["true", resizeHandleTitle],
      ["true", resizeHandleTitle],
    ]);
    expect(resizeHandleTitle).toBe("Drag to resize the column; double-click to reset the table");
    const widget = widgetAt(view.state, tableFrom)!;
    expect(widget.ignoreEvent({ target: handles[0] } as unknown as Event)).toBe(true);
    expect(widget.ignoreEvent({ target: table.querySelector("td") } as unknown as Event)).toBe(false);
    view.dispatch({ selection: { anchor: view.posAtDOM(table) } });
    expect(view.dom.querySelector("table.cm-md-table")).toBeNull();
    expect(view.dom.querySelector(".cm-md-mark-active")).not.toBeNull();
    view.destroy();
  });
});

describe("large tables", () => {
  const tableOf = (rows: number) =>
    ["| n | v |", "|---|--:|", ...Array.from({ length: rows }, (_, i) => `| ${i} | **${i * 7}** |`)].join("\n");

  it("a table of up to the row limit is a widget; one row more and it shows as its source", () => {
    for (const [rows, widget] of [[maxWidgetRows, true], [maxWidgetRows + 1, false]] as const) {
      const doc = `${tableOf(rows)}\n\nend`;
      const decorations = describeDecorations(stateOf(doc));
      if (widget) expect(decorations).toHaveLength(1);
      else expect(decorations).toEqual([]);
      // With the cursor in it, its source shows dimmed either way.
      expect(describeDecorations(stateOf(doc, { cursor: 3 }))).toEqual([[0, doc.length - 5, "mark", "cm-md-mark-active"]]);
    }
  });

  it("a row typed into a table at the limit turns it to source; deleting it brings the widget back", () => {
    const table = tableOf(maxWidgetRows);
    let state = stateOf(`${table}\n\nend`);
    state = state.update({ changes: { from: table.length, insert: "\n| x | y |" } }).state;
    expect(describeDecorations(state)).toEqual([]);
    state = state.update({ changes: { from: table.length, to: table.length + 10 } }).state;
    expect(describeDecorations(state)).toHaveLength(1);
  });

  it("a long table shown as source draws its rows as text with their markup styled", () => {
    const view = new EditorView({ parent: document.body, state: stateOf(`${tableOf(maxWidgetRows + 1)}\n\nend`, { extra: markdownWysiwygPlugin(false) }) });
    expect(view.dom.querySelector("table.cm-md-table")).toBeNull();
    expect(view.dom.querySelector(".cm-line")?.textContent).toBe("| n | v |");
    expect(view.dom.querySelector(".cm-md-strong")?.textContent).toBe("0");
    view.destroy();
  });

  it("a table longer than a piece is parsed in pieces: the table, then paragraphs of its further rows", () => {
    const rows = 2 * tablePieceLines + 10;
    const state = stateOf(`${tableOf(rows)}\n\nend`);
    const top: [string, number, number][] = [];
    for (let node = syntaxTree(state).topNode.firstChild; node; node = node.nextSibling)
      top.push([node.name, state.doc.lineAt(node.from).number, state.doc.lineAt(node.to).number]);
    const lines = rows + 2;
    expect(top).toEqual([
      ["Table", 1, tablePieceLines],
      ["Paragraph", tablePieceLines + 1, 2 * tablePieceLines],
      ["Paragraph", 2 * tablePieceLines + 1, lines],
      ["Paragraph", lines + 2, lines + 2],
    ]);
    // The first piece alone is too long for a widget, so no widget draws part of a table.
    expect(tablePieceLines - 2).toBeGreaterThan(maxWidgetRows);
    expect(describeDecorations(state)).toEqual([]);
  });

  it("a row typed near the top of a long table parses its first piece again and takes the later pieces over", () => {
    const before = stateOf(`${tableOf(3 * tablePieceLines)}\n\nend`);
    const at = before.doc.line(5).from + 2;
    const after = stateOf(before.update({ changes: { from: at, insert: "x" } }).state.doc.toString());
    let state = before.update({ changes: { from: at, insert: "x" } }).state;
    ensureSyntaxTree(state, state.doc.length, Infinity);
    state = state.update({}).state;
    const pieces = (s: EditorState) => {
      const out = [];
      for (let node = syntaxTree(s).topNode.firstChild; node; node = node.nextSibling) out.push(node.tree);
      return out;
    };
    const [, ...laterBefore] = pieces(before);
    const [, ...laterAfter] = pieces(state);
    expect(laterAfter.slice(0, 2).every((tree, i) => tree !== null && tree === laterBefore[i])).toBe(true);
    expect(syntaxTree(state).toString()).toBe(syntaxTree(after).toString());
  });

  describe("parsing again after an edit", () => {
    const parser = (markdownSupport() as LanguageSupport).language.parser;
    const rows = 4 * tablePieceLines;
    const doc = `${tableOf(rows)}\n\nend`;
    const lineStart = (text: string, n: number) => text.split("\n").slice(0, n - 1).join("\n").length + 1;
    // Where the editor stops parsing ahead of the visible part: inside the third piece.
    const parsedAhead = lineStart(doc, 2 * tablePieceLines + 300);

    /** Parses `text` up to `upto` (and to the end of the block there), taking `fragments` over. */
    function parseUpTo(text: string, upto: number, fragments: readonly TreeFragment[] = []): Tree {
      const parse = parser.startParse(text, fragments);
      parse.stopAt(upto);
      for (;;) {
        const tree = parse.advance();
        if (tree) return tree;
      }
    }

    /** Every node with its extent, in document order. */
    function nodesOf(tree: Tree): string[] {
      const out: string[] = [];
      tree.iterate({ enter: (node) => void out.push(`${node.name} ${node.from}-${node.to}`) });
      return out;
    }

    function edit(text: string, from: number, to: number, insert: string) {
      const after = text.slice(0, from) + insert + text.slice(to);
      return { after, change: { fromA: from, toA: to, fromB: from, toB: from + insert.length } };
    }

    const pieceTrees = (tree: Tree) => {
      const out = [];
      for (let node = tree.topNode.firstChild; node; node = node.nextSibling) out.push(node.tree);
      return out;
    };

    it("takes the pieces after a keystroke over from a tree parsed only partly, and those before one", () => {
      const before = parseUpTo(doc, parsedAhead);
      expect(before.length).toBeLessThan(doc.length);
      const old = pieceTrees(before);
      expect(old).toHaveLength(3);
      for (const [line, kept] of [[5, [1, 2]], [tablePieceLines + 5, [0, 2]]] as const) {
        const at = lineStart(doc, line) + 2;
        const { after, change } = edit(doc, at, at, "x");
        const fragments = TreeFragment.applyChanges(TreeFragment.addTree(before, [], true), [change]);
        const tree = parseUpTo(after, before.length + 1, fragments);
        const now = pieceTrees(tree);
        for (const i of kept) expect(now[i], `piece ${i + 1} after an edit on line ${line}`).toBe(old[i]);
        expect(nodesOf(tree)).toEqual(nodesOf(parseUpTo(after, before.length + 1)));
      }
    });

    // Edits that move where a piece ends, or make its last row the header of a new table: the
    // tree parsed again from the earlier one is the tree parsed afresh. A block whose first line
    // holds only an escaped pipe is no table, and the table extension looks one line ahead of it.
    const boundary = lineStart(doc, tablePieceLines + 1);
    const escaped = doc.replace("| n | v |\n|---|--:|", "nn \\| vvv\n| m | w |");
    it.each([
      ["a row typed into the first piece", doc, lineStart(doc, 3), 0, "| x | y |\n"],
      ["a row deleted from the second piece", doc, lineStart(doc, tablePieceLines + 3), lineStart(doc, tablePieceLines + 4) - lineStart(doc, tablePieceLines + 3), ""],
      ["a delimiter row right after the first piece", doc, boundary, 0, "|---|---|\n"],
      ["a delimiter row right after the second piece", doc, lineStart(doc, 2 * tablePieceLines + 1), 0, "|---|---|\n"],
      ["a delimiter row after a piece that is no table", escaped, boundary, 0, "|---|---|\n"],
      ["a blank line between two pieces", doc, boundary, 0, "\n"],
      ["the first row of the second piece indented", doc, boundary, 0, "    "],
      ["the last row of the first piece joined with the next", doc, boundary - 1, 1, ""],
      ["the last row of the second piece cut short", doc, lineStart(doc, 2 * tablePieceLines + 1) - 3, 2, ""],
    ])("%s", (_name, text, at, length, insert) => {
      const { after, change } = edit(text, at, at + length, insert);
      for (const upto of [parsedAhead, text.length]) {
        const before = parseUpTo(text, upto);
        const fragments = TreeFragment.applyChanges(TreeFragment.addTree(before, [], before.length < text.length), [change]);
        const mapped = Math.min(after.length, before.length + insert.length - length);
        expect(nodesOf(parseUpTo(after, mapped, fragments))).toEqual(nodesOf(parseUpTo(after, mapped)));
      }
    });
  });

  it("widgets compare by where the table starts, its text and its widths, reading no cell", () => {
    const rows = [["1", "2"]];
    const widget = (from: number, source: string, widths: number[] | null, cells = rows) =>
      new TableWidget(from, source, ["a", "b"], [null, null], cells, widths);
    const base = widget(4, twoColumns, [50, 60]);
    const stringify = vi.spyOn(JSON, "stringify");
    expect(base.eq(widget(4, twoColumns, [50, 60], [["1", "2"]]))).toBe(true);
    expect(base.eq(widget(5, twoColumns, [50, 60]))).toBe(false);
    expect(base.eq(widget(4, twoColumns.replace("1", "9"), [50, 60]))).toBe(false);
    expect(base.eq(widget(4, twoColumns, [50, 61]))).toBe(false);
    expect(base.eq(widget(4, twoColumns, null))).toBe(false);
    expect(widget(4, twoColumns, null).eq(widget(4, twoColumns, null))).toBe(true);
    expect(stringify).not.toHaveBeenCalled();
    stringify.mockRestore();
  });
});

describe("column widths", () => {
  const doc = `intro\n\n${twoColumns}\n\nend`;
  const tableFrom = doc.indexOf("|");
  const resized = () => stateOf(doc, { cursor: 0 }).update({ effects: setTableWidths.of({ from: tableFrom, widths: [100, 200] }) }).state;

  it("a stored list of the header's length is drawn; null returns to automatic widths", () => {
    let state = resized();
    expect(widgetAt(state, tableFrom)!.widths).toEqual([100, 200]);
    state = state.update({ effects: setTableWidths.of({ from: tableFrom, widths: null }) }).state;
    expect(widgetAt(state, tableFrom)!.widths).toBeNull();
    expect(state.field(tableWidthsField).size).toBe(0);
  });

  it("typing above the table, even right at its start, keeps its widths", () => {
    let state = resized();
    state = complete(state.update({ changes: { from: 0, insert: "more " } }).state);
    state = complete(state.update({ changes: { from: tableFrom + 5, insert: "\n" } }).state);
    const from = tableFrom + 6;
    expect([...state.field(tableWidthsField)]).toEqual([[from, [100, 200]]]);
    expect(widgetAt(state, from)!.widths).toEqual([100, 200]);
  });

  it("a deletion across the table's start drops them", () => {
    let state = resized();
    state = state.update({ changes: { from: 2, to: tableFrom + 3 } }).state;
    expect(state.field(tableWidthsField).size).toBe(0);
  });

  it("a column added in the source shows automatic widths; removing it brings the stored ones back", () => {
    let state = resized();
    const headerEnd = doc.indexOf("\n", tableFrom);
    const delimiterEnd = doc.indexOf("\n", headerEnd + 1);
    state = complete(state.update({ changes: [{ from: headerEnd, insert: " c |" }, { from: delimiterEnd, insert: "---|" }] }).state);
    expect(widgetAt(state, tableFrom)!.header).toEqual(["a", "b", "c"]);
    expect(widgetAt(state, tableFrom)!.widths).toBeNull();
    expect([...state.field(tableWidthsField)]).toEqual([[tableFrom, [100, 200]]]);
    state = complete(state.update({ changes: [{ from: headerEnd, to: headerEnd + 4 }, { from: delimiterEnd + 4, to: delimiterEnd + 8 }] }).state);
    expect(widgetAt(state, tableFrom)!.widths).toEqual([100, 200]);
  });

  it("a commit for a table that left the page is dropped", () => {
    const view = new EditorView({ parent: document.body, state: stateOf(doc, { cursor: 0 }) });
    const table = view.dom.querySelector("table.cm-md-table") as HTMLElement;
    view.dispatch({ selection: { anchor: tableFrom + 1 } });
    expect(table.isConnected).toBe(false);
    commitWidths(view, table, [50, 60]);
    expect(view.state.field(tableWidthsField).size).toBe(0);
    view.destroy();
  });

  it("drawn widths fix the layout: each column its width, the table their sum", () => {
    const view = new EditorView({ parent: document.body, state: resized() });
    const table = view.dom.querySelector("table.cm-md-table") as HTMLElement;
    expect([...table.querySelectorAll("col")].map((c) => (c as HTMLElement).style.width)).toEqual(["100px", "200px"]);
    expect(table.style.tableLayout).toBe("fixed");
    expect(table.style.width).toBe("300px");
    expect(table.classList.contains("cm-md-table-sized")).toBe(true);
    view.destroy();
  });

  it("dragging a handle resizes only its column, stops at 32 px, and commits on release; a double-click resets", () => {
    const view = new EditorView({ parent: document.body, state: stateOf(doc, { cursor: 0 }) });
    const rendered = [120, 80];
    const cells = () => [...view.dom.querySelectorAll("table.cm-md-table th")] as HTMLElement[];
    cells().forEach((th, i) => (th.getBoundingClientRect = () => ({ width: rendered[i] }) as DOMRect));
    const handle = cells()[1].querySelector(".cm-md-col-resize")!;
    handle.dispatchEvent(new MouseEvent("mousedown", { button: 0, clientX: 500, bubbles: true }));
    expect(document.body.classList.contains("quorlix-col-resizing")).toBe(true);
    window.dispatchEvent(new MouseEvent("mousemove", { clientX: 530.4 }));
    const table = view.dom.querySelector("table.cm-md-table") as HTMLElement;
    expect(table.style.width).toBe("230px");
    window.dispatchEvent(new MouseEvent("mousemove", { clientX: 100 }));
    expect([...table.querySelectorAll("col")].map((c) => (c as HTMLElement).style.width)).toEqual(["120px", "32px"]);
    window.dispatchEvent(new MouseEvent("mouseup", { clientX: 100 }));
    expect(document.body.classList.contains("quorlix-col-resizing")).toBe(false);
    expect([...view.state.field(tableWidthsField)]).toEqual([[tableFrom, [120, 32]]]);
    // A further move after the release changes nothing.
    window.dispatchEvent(new MouseEvent("mousemove", { clientX: 900 }));
    expect([...view.state.field(tableWidthsField)]).toEqual([[tableFrom, [120, 32]]]);

    view.dom.querySelector(".cm-md-col-resize")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true }));
    expect(view.state.field(tableWidthsField).size).toBe(0);
    expect((view.dom.querySelector("table.cm-md-table") as HTMLElement).style.width).toBe("");
    view.destroy();
  });
});

describe("export widths", () => {
  const doc = "| a |\n|---|\n| 1 |\n\ntext\n\n| x | y |\n|---|---|\n| 1 | 2 |\n";
  const second = doc.indexOf("| x");

  it("sends null for a table without widths and percentages for a resized one", () => {
    const state = stateOf(doc).update({ effects: setTableWidths.of({ from: second, widths: [100, 200] }) }).state;
    expect(tableWidthPercentages(state)).toEqual([null, [33.33, 66.67]]);
  });

  it("sends nothing when no table was resized or the state is not a Markdown one", () => {
    expect(tableWidthPercentages(stateOf(doc))).toEqual([]);
    expect(tableWidthPercentages(EditorState.create({ doc }))).toEqual([]);
  });

  it("widths that no longer fit the header, or sum to nothing, give null", () => {
    const first = 0;
    const state = stateOf(doc).update({
      effects: [setTableWidths.of({ from: first, widths: [10, 20] }), setTableWidths.of({ from: second, widths: [0, 0] })],
    }).state;
    expect(tableWidthPercentages(state)).toEqual([null, null]);
  });
});

describe("failures", () => {
  afterEach(() => vi.restoreAllMocks());

  it("an update that throws is reported and the field is built anew", () => {
    const state = stateOf(twoColumns + "\n\nx", { cursor: 0 });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const between = vi.spyOn(Object.getPrototypeOf(state.field(tableDecorationsField(false)).decorations), "between");
    between.mockImplementationOnce(() => {
      throw new Error("boom");
    });
    const next = state.update({ changes: { from: state.doc.length, insert: "y" } }).state;
    between.mockRestore();
    expect(error).toHaveBeenCalledWith("[Quorlix] markdownWysiwygPlugin (table field) incremental update failed, rebuilding:", expect.any(Error));
    expect(describeDecorations(next)).toEqual(describeDecorations(next, false, true));
  });
});

// A small seeded generator, so a failing sequence can be replayed.
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

describe("incremental table decorations", () => {
  const start = [
    "# Title",
    "",
    "| a | b |",
    "|:--|--:|",
    "| 1 | 2 |",
    "",
    "para",
    "",
    "> | q | r |",
    "> |---|---|",
    "> | x |  |",
    "",
    "- item",
    "",
    "  | l | m |",
    "  |---|---|",
    "",
    "| c | d | e |",
    "|---|---|---|",
    "| 1 | | 3 |",
    "",
  ].join("\n");
  const snippets = ["|", " | ", "\n", "\n\n", "x", "---", ":", "> ", "- ", "| n | o |\n|---|---|\n| 1 | 2 |\n", "\n| z |\n|---|\n"];

  it.each([1, 2, 3, 4, 5, 6, 7, 8])("seed %i: after every step the field equals a fresh build", (seed) => {
    const next = random(seed);
    const pick = (n: number) => Math.floor(next() * n);
    for (const preview of [false, true]) {
      let state = stateOf(start, { preview, cursor: 0 });
      for (let step = 0; step < 120; step++) {
        const length = state.doc.length;
        const roll = next();
        let spec: TransactionSpec;
        if (roll < 0.35) {
          const at = pick(length + 1);
          spec = { changes: { from: at, insert: snippets[pick(snippets.length)] } };
        } else if (roll < 0.6) {
          const from = pick(length + 1);
          spec = { changes: { from, to: Math.min(length, from + 1 + pick(12)) } };
        } else if (roll < 0.85) {
          const anchor = pick(length + 1);
          spec = { selection: { anchor, head: next() < 0.5 ? anchor : pick(length + 1) } };
        } else if (roll < 0.95) {
          const tables: number[] = [];
          walkTables(ensureSyntaxTree(state, length, Infinity)!, state.doc, 0, length, (t) => void tables.push(t.from));
          if (tables.length === 0) continue;
          const widths = next() < 0.2 ? null : Array.from({ length: 1 + pick(3) }, () => 32 + pick(200));
          spec = { effects: setTableWidths.of({ from: tables[pick(tables.length)], widths }) };
        } else {
          // Typing and moving in one go, as an edit with its cursor does.
          const at = pick(length + 1);
          spec = { changes: { from: at, insert: "a" }, selection: { anchor: at + 1 } };
        }
        state = state.update(spec).state;
        const where = `seed ${seed}, preview ${preview}, step ${step}`;
        // Beyond the parsed part the field keeps its mapped tables, which a fresh build cannot
        // see, so the two are compared only over a whole tree: after the edit when the parser
        // finished within it, and again once the parser's further progress reached the field.
        if (syntaxTree(state).length === state.doc.length)
          expect(describeDecorations(state, preview), where).toEqual(describeDecorations(state, preview, true));
        ensureSyntaxTree(state, state.doc.length, Infinity);
        state = state.update({}).state;
        expect(syntaxTree(state).length).toBe(state.doc.length);
        expect(describeDecorations(state, preview), where).toEqual(describeDecorations(state, preview, true));
      }
    }
  });
});

describe("table decorations after every kind of edit", () => {
  const table = "| a | b |\n|---|---|\n| 1 | 2 |";

  /** A state as the editor has it: history, Markdown, the table fields; the tree parsed whole or only partly. */
  function editorState(doc: string, options: { preview?: boolean; cursor?: number; whole?: boolean } = {}): EditorState {
    const state = EditorState.create({
      doc,
      selection: EditorSelection.cursor(options.cursor ?? doc.length),
      extensions: [history(), markdownSupport(), markdownTableExtensions(!!options.preview)],
    });
    return options.whole === false ? state : complete(state);
  }

  function run(state: EditorState, command: typeof undo): EditorState {
    let next = state;
    command({ state, dispatch: (tr) => void (next = tr.state) });
    return next;
  }

  function expectFresh(state: EditorState, preview: boolean, where: string): void {
    expect(describeDecorations(state, preview), where).toEqual(describeDecorations(state, preview, true));
  }

  describe("the reported sequences", () => {
    it("a table cut, the cut undone, the cursor moved away and the cut redone leaves no table drawn", () => {
      const doc = `para\n\n${table}\n\nend\n`;
      const from = doc.indexOf("|");
      let state = editorState(doc);
      // Ctrl+X on the table's lines, then Ctrl+Z: the table comes back with its lines selected.
      state = state.update({ selection: { anchor: from, head: from + table.length + 1 } }).state;
      state = state.update({ changes: { from, to: from + table.length + 1 }, selection: { anchor: from } }).state;
      state = run(state, undo);
      expect(state.doc.toString()).toBe(doc);
      // A click on "end", then Ctrl+Y. A person takes longer to click than the background parse
      // takes to reach the end of the text; a transaction parses only for a short time, which a
      // busy machine can spend before the parse reaches the table.
      state = complete(state.update({ selection: { anchor: doc.indexOf("end") + 1 } }).state);
      expect(describeDecorations(state)).toEqual([[from, from + table.length, "widget", ["a", "b"], [null, null], [["1", "2"]], null]]);
      state = run(state, redo);
      expect(state.doc.toString()).toBe("para\n\n\nend\n");
      expect(describeDecorations(state)).toEqual([]);
      expect(describeDecorations(complete(state))).toEqual([]);
    });

    // With `everyKey`, the line typed is never a row of the table, so the cursor on it stays out
    // of the table and the widget shows after every key.
    it.each([
      ["a list item typed right under it", `${table}\n\nend`, table.length + 1, 0, "- item", true],
      ["a numbered item typed right under it", `${table}\n\nend`, table.length + 1, 0, "2. item", false],
      ["a rule under it backspaced away", `${table}\n---\n\nend`, table.length + 4, 3, "", false],
      ["a quote mark typed before the line under it", `${table}\n---\n\nend`, table.length + 1, 0, ">", false],
    ])("a table keeps its widget after %s, key by key", (_name, doc, at, removed, typed, everyKey) => {
      let state = editorState(doc, { cursor: at });
      let cursor = at;
      for (let i = 0; i < removed; i++) {
        state = state.update({ changes: { from: cursor - 1, to: cursor }, selection: { anchor: cursor - 1 } }).state;
        cursor -= 1;
        expectFresh(state, false, `after ${i + 1} backspaces`);
      }
      for (const ch of typed) {
        state = state.update({ changes: { from: cursor, insert: ch }, selection: { anchor: cursor + 1 } }).state;
        cursor += 1;
        expectFresh(state, false, `after typing ${JSON.stringify(ch)}`);
        if (everyKey) expect(widgetAt(state, 0)?.header, `after typing ${JSON.stringify(ch)}`).toEqual(["a", "b"]);
      }
      state = state.update({ selection: { anchor: state.doc.length } }).state;
      expectFresh(state, false, "with the cursor away");
      expect(widgetAt(state, 0)?.header).toEqual(["a", "b"]);
    });
  });

  const start = [
    "# Title",
    "",
    table,
    "",
    "para",
    "",
    "> | q | r |",
    "> |---|---|",
    "> | x |  |",
    "",
    "- item",
    "",
    "  | l | m |",
    "  |---|---|",
    "  | 5 | 6 |",
    "",
    "```",
    "| no | table |",
    "|---|---|",
    "```",
    "",
    "| c | d | e |",
    "|---|---|---|",
    "| 1 | | 3 |",
    "---",
    "",
    table,
    "===",
    "",
    table,
    "-",
    "> | f | g |",
    "> |---|---|",
    "> --",
    "> 2. two",
    "",
    "end",
    "",
  ].join("\n");
  // Long enough that the first parse stops short of the end, as it does in the editor.
  const long = `${start}\n${Array.from({ length: 400 }, (_, i) => (i % 40 === 0 ? `\n${table}` : `line ${i} with *words*`)).join("\n")}\n`;
  const snippets = ["|", " | ", "\n", "\n\n", "x", "-", "--", "---", "- item", "- ", "1.", "> ", ">", ":", "=", "===", "`", "```\n", "    ", `${table}\n`, `\n${table}\n`];

  /** The tables of the state, each as the range of its whole lines. */
  function tableLines(state: EditorState): { from: number; to: number }[] {
    const out: { from: number; to: number }[] = [];
    walkTables(syntaxTree(state), state.doc, 0, state.doc.length, (t) => {
      const last = state.doc.lineAt(t.to);
      out.push({ from: state.doc.lineAt(t.from).from, to: Math.min(state.doc.length, last.to + 1) });
    });
    return out;
  }

  it.each([1, 2, 3, 4, 5, 6])("seed %i: after every edit the field equals a fresh build", (seed) => {
    const next = random(seed);
    const pick = (n: number) => Math.floor(next() * n);
    for (const [preview, doc, whole] of [[false, start, true], [false, long, false], [true, long, false]] as const) {
      let state = editorState(doc, { preview, cursor: 0, whole });
      let clipboard = `${table}\n`;
      for (let step = 0; step < 200; step++) {
        const length = state.doc.length;
        const roll = next();
        const tables = tableLines(state);
        const someTable = tables.length > 0 ? tables[pick(tables.length)] : null;
        let spec: TransactionSpec | null = null;
        let command: typeof undo | null = null;
        // Some edits at the start of the text, where the parser has no line above to check.
        const atStart = next() < 0.1;
        if (roll < 0.2) {
          const at = atStart ? 0 : pick(length + 1);
          const text = snippets[pick(snippets.length)];
          spec = { changes: { from: at, insert: text }, selection: { anchor: at + text.length } };
        } else if (roll < 0.3 && someTable) {
          // Typed or backspaced on the line right under a table.
          const at = someTable.to;
          spec =
            next() < 0.6 || at === 0
              ? { changes: { from: at, insert: snippets[pick(snippets.length)] } }
              : { changes: { from: at - 1, to: at }, selection: { anchor: at - 1 } };
        } else if (roll < 0.42) {
          const from = atStart ? 0 : pick(length + 1);
          spec = { changes: { from, to: Math.min(length, from + 1 + pick(12)) }, selection: { anchor: from } };
        } else if (roll < 0.48 && someTable) {
          // Ctrl+X on a table's lines.
          clipboard = state.sliceDoc(someTable.from, someTable.to);
          spec = { changes: { from: someTable.from, to: someTable.to }, selection: { anchor: someTable.from } };
        } else if (roll < 0.54) {
          const at = state.doc.line(1 + pick(state.doc.lines)).from;
          spec = { changes: { from: at, insert: clipboard }, selection: { anchor: at + clipboard.length } };
        } else if (roll < 0.64) {
          command = undo;
        } else if (roll < 0.72) {
          command = redo;
        } else if (roll < 0.76) {
          // Replace all, or a change from outside the editor: several changes in one go.
          const changes: { from: number; to: number; insert: string }[] = [];
          const text = state.doc.toString();
          for (let i = text.indexOf("2"); i >= 0; i = text.indexOf("2", i + 1)) changes.push({ from: i, to: i + 1, insert: next() < 0.5 ? "" : "|\n" });
          spec = { changes };
        } else if (roll < 0.94) {
          const anchor = pick(length + 1);
          spec = { selection: { anchor, head: next() < 0.5 ? anchor : pick(length + 1) } };
        } else if (someTable) {
          const widths = next() < 0.2 ? null : Array.from({ length: 2 + pick(2) }, () => 32 + pick(200));
          spec = { effects: setTableWidths.of({ from: someTable.from + (state.sliceDoc(someTable.from, someTable.from + 2) === "> " ? 2 : 0), widths }) };
        }
        if (command) state = run(state, command);
        else if (spec) state = state.update(spec).state;
        const where = `seed ${seed}, preview ${preview}, whole ${whole}, step ${step}`;
        if (syntaxTree(state).length === state.doc.length) expectFresh(state, preview, where);
        if (next() < 0.4) {
          state = complete(state);
          expectFresh(state, preview, `${where}, parsed to the end`);
        }
        // The tree taken over piece by piece, or after an edit at the start, is the tree parsed afresh.
        if (step % 25 === 24 || (atStart && roll < 0.42)) expect(syntaxTree(complete(state)).toString(), where).toBe(syntaxTree(editorState(state.doc.toString())).toString());
      }
      state = complete(state);
      expectFresh(state, preview, `seed ${seed}, preview ${preview}, at the end`);
    }
  }, 60_000);

  // Whether a piece of a cut table reads as a table of its own depends on the blocks above it, so
  // edits in a long table's first rows, at its piece boundaries and just above it.
  it.each([1, 2, 3, 4, 5])("seed %i: in a long table cut into pieces, after every edit the field equals a fresh build", (seed) => {
    const next = random(seed);
    const pick = (n: number) => Math.floor(next() * n);
    // Rows of dashes from the second line of the third piece on: with the first rows still a
    // table, the third piece is rows of it; without, a table of its own (under a long paragraph).
    const dashes = (i: number) => i >= 2 * tablePieceLines - 1 && i <= 2 * tablePieceLines + 1;
    const rows = Array.from({ length: 2 * tablePieceLines + 300 }, (_, i) => (dashes(i) ? "|---|---|" : `| ${i} | v |`));
    const doc = `para\n\n| n | v |\n|---|---|\n${rows.join("\n")}\n\n${table}\n`;
    const lineStarts = [1, 2, 3, 4, 4, 4, 5, tablePieceLines + 2, tablePieceLines + 3, 2 * tablePieceLines + 3, 2 * tablePieceLines + 4];
    const edits = ["", "\n", "|---|---|\n", "x", "| a | b |\n", "---\n", "- ", "===\n", "-\n", "--\n"];
    let state = editorState(doc, { cursor: 0 });
    for (let step = 0; step < 120; step++) {
      const roll = next();
      if (roll < 0.15) state = run(state, undo);
      else if (roll < 0.25) state = run(state, redo);
      else if (roll < 0.4) {
        const anchor = pick(state.doc.length + 1);
        state = state.update({ selection: { anchor } }).state;
      } else {
        const line = state.doc.line(Math.min(state.doc.lines, lineStarts[pick(lineStarts.length)]));
        const text = edits[pick(edits.length)];
        const at = line.from + (next() < 0.7 ? 0 : pick(line.length + 1));
        const change = text === "" ? { from: line.from, to: Math.min(state.doc.length, line.to + 1) } : { from: at, insert: text };
        state = state.update({ changes: change }).state;
      }
      state = complete(state);
      expectFresh(state, false, `seed ${seed}, step ${step}`);
      if (step % 20 === 19) expect(syntaxTree(state).toString(), `seed ${seed}, step ${step}`).toBe(syntaxTree(editorState(state.doc.toString())).toString());
    }
  }, 60_000);
});

describe("the tree after an edit at the start of the text", () => {
  const table = "| a | b |\n|---|---|\n| 1 | 2 |";

  const freshTree = (state: EditorState) => syntaxTree(stateOf(state.doc.toString())).toString();

  // The export reads no table where only the header lost its indent: a delimiter row indented
  // as code makes none.
  it.each([
    ["the whole table indented", table.replace(/^/gm, "    "), []],
    ["the header indented", `    ${table}`, [["1", "2"]]],
  ])("removing the indent of the first line, key by key, with %s: the tree is the fresh parse's", (_name, text, rows) => {
    let state = stateOf(`${text}\n\nend`, { cursor: 0 });
    expect(tablesOf(state)).toEqual([]);
    for (let key = 1; key <= 4; key++) {
      // Delete, with the cursor staying at the start.
      state = complete(state.update({ changes: { from: 0, to: 1 } }).state);
      expect(syntaxTree(state).toString(), `after ${key} deletes`).toBe(freshTree(state));
    }
    expect(state.doc.line(1).text).toBe("| a | b |");
    state = state.update({ selection: { anchor: state.doc.length } }).state;
    expect(tablesOf(state).map((t) => t.rows)).toEqual(rows.length ? [rows] : []);
    expect(widgetAt(state, 0)?.rows ?? null).toEqual(rows.length ? rows : null);
    expect(describeDecorations(state)).toEqual(describeDecorations(state, false, true));
  });

  it.each([
    ["an indented line made a paragraph", "    i\n>", 0, 2, ""],
    ["an indented line made a quote", "    i\n>", 0, 4, ">"],
    ["a paragraph indented", "i\n>", 0, 0, "    "],
    ["a list item's marker removed", "- i\n\n  code", 0, 2, ""],
    ["a quote's mark removed", "> | a |\n> |---|\n\nend", 0, 2, ""],
    ["a fence opened", "x\n\n    y\n", 0, 1, "```"],
  ])("%s: the tree is the fresh parse's", (_name, doc, from, to, insert) => {
    const state = complete(stateOf(doc, { cursor: 0 }).update({ changes: { from, to, insert } }).state);
    expect(syntaxTree(state).toString()).toBe(freshTree(state));
  });

  // Edits at the start of the text and of other lines of documents of indented code, quotes,
  // lists and tables, the tree compared with a fresh parse after every one.
  it.each([1, 2, 3, 4, 5, 6])("seed %i: after every edit at a line start the tree is the fresh parse's", (seed) => {
    const next = random(seed);
    const pick = (n: number) => Math.floor(next() * n);
    const starts = [
      `${table.replace(/^/gm, "    ")}\n\nend\n`,
      "    i\n>\n",
      `  - item\n\n    code\n> ${table.replaceAll("\n", "\n> ")}\n`,
      `    code\n\n${table}\n---\n`,
    ];
    const inserts = ["    ", "  ", " ", "\t", ">", "> ", "- ", "1. ", "|", "\n", "x", "```", "---\n", `${table}\n`];
    let state = stateOf(starts[0], { cursor: 0 });
    for (let step = 0; step < 150; step++) {
      if (step % 50 === 0) state = stateOf(starts[pick(starts.length)], { cursor: 0 });
      const line = next() < 0.6 ? 1 : 1 + pick(state.doc.lines);
      const at = state.doc.line(line).from;
      const spec =
        next() < 0.5
          ? { changes: { from: at, to: Math.min(state.doc.length, at + 1 + pick(4)) } }
          : { changes: { from: at, insert: inserts[pick(inserts.length)] } };
      state = complete(state.update(spec).state);
      expect(syntaxTree(state).toString(), `seed ${seed}, step ${step}: ${JSON.stringify(state.doc.toString())}`).toBe(freshTree(state));
    }
  });
});

describe("the tables a document has", () => {
  const rowsOf = (count: number, prefix = "", dashesAt: number[] = []) =>
    Array.from({ length: count }, (_, i) => `${prefix}${dashesAt.includes(i) ? "|---|---|" : `| ${i} | *${i}* |`}`);
  const tableOf = (rows: number, prefix = "", dashesAt: number[] = []) =>
    [`${prefix}| n | v |`, `${prefix}|---|--:|`, ...rowsOf(rows, prefix, dashesAt)].join("\n");
  // Body rows 0, 1, ... stand on lines 3, 4, ...: the row on line n is row n - 3.
  const rowOnLine = (line: number) => line - 3;
  const pipeLines = (count: number) => Array.from({ length: count }, (_, i) => `line ${i} | with a pipe`).join("\n");
  const piece = tablePieceLines;

  // The lines right under a table that would underline a paragraph, or start a list item that
  // could not interrupt one, with what the export reads: the table's body rows, then the blocks
  // after it.
  const linesUnder: [string, number, string[]][] = [
    ["===", 2, []],
    ["=== ", 2, []],
    ["  ===", 2, []],
    ["=", 2, []],
    ["--", 2, []],
    ["-- ", 2, []],
    ["-- |", 2, []],
    ["=== |", 2, []],
    ["| --", 2, []],
    ["-", 1, ["BulletList"]],
    ["- ", 1, ["BulletList"]],
    ["  -", 1, ["BulletList"]],
    ["*", 1, ["BulletList"]],
    ["+", 1, ["BulletList"]],
    ["* x", 1, ["BulletList"]],
    ["1.", 1, ["OrderedList"]],
    ["1)", 1, ["OrderedList"]],
    ["2. x", 1, ["OrderedList"]],
    ["---", 1, ["HorizontalRule"]],
    ["--- ", 1, ["HorizontalRule"]],
    ["  ---", 1, ["HorizontalRule"]],
    ["- - -", 1, ["HorizontalRule"]],
    ["-- -", 1, ["HorizontalRule"]],
    ["***", 1, ["HorizontalRule"]],
    ["___", 1, ["HorizontalRule"]],
  ];

  // The tables: the number of <table> elements in the HTML that the export (cmark-gfm) makes of the
  // same text, through export_document with the format "html". The widgets: those of them short
  // enough to be drawn.
  const documents: [string, string, number, number][] = [
    ["a table followed at once by a rule", `${twoColumns}\n---\n\nend\n`, 1, 1],
    ["a table in a quote followed at once by a rule", `> ${twoColumns.replaceAll("\n", "\n> ")}\n> ---\n`, 1, 1],
    ["a pipe line underlined with dashes, no delimiter row", "| a |\n---\n", 0, 0],
    ["a table directly under a paragraph", `para\n${twoColumns}\n`, 1, 1],
    ["tables in a list and in a quote", `- item\n\n  ${twoColumns.replaceAll("\n", "\n  ")}\n\n> ${twoColumns.replaceAll("\n", "\n> ")}\n`, 2, 2],
    ["a table in a code fence, another after it", `\`\`\`\n${twoColumns}\n\`\`\`\n\n~~~md\n${twoColumns}\n---\n~~~\n\n${twoColumns}\n`, 1, 1],
    ["a row of dashes on the first line of a piece", `${tableOf(1_300, "", [rowOnLine(piece + 1)])}\n`, 1, 0],
    ["a row of dashes on the second line of a piece", `${tableOf(1_300, "", [rowOnLine(piece + 2)])}\n\nend\n`, 1, 0],
    ["rows of dashes in every piece of a long table", `${tableOf(3_500, "", [1, rowOnLine(piece + 2), rowOnLine(2 * piece + 2), rowOnLine(3 * piece + 2), rowOnLine(3 * piece + 5)])}\n`, 1, 0],
    ["a row of dashes at a piece boundary in a quote", `${tableOf(1_300, "> ", [rowOnLine(piece + 2)])}\n`, 1, 0],
    ["a row of dashes at a piece boundary in a list", `- item\n\n${tableOf(1_300, "  ", [rowOnLine(piece + 2)])}\n`, 1, 0],
    ["a long table followed at once by a rule", `${tableOf(1_300)}\n---\n`, 1, 0],
    [
      "several long tables",
      `${tableOf(1_200, "", [rowOnLine(piece + 2)])}\n\npara\n\n${tableOf(2_100)}\n\n${tableOf(1_001)}\n\n${twoColumns}\n`,
      4,
      1,
    ],
    ...linesUnder.map(([line]): [string, string, number, number] => [`a table with ${JSON.stringify(line)} right under it`, `${twoColumns}\n${line}\n\nend\n`, 1, 1]),
    ["a pipe line underlined with equals signs, no delimiter row", "| a |\n===\n", 0, 0],
    ["a pipe line underlined with a lone dash", "| a |\n-\n", 0, 0],
    ["a list item right under a table, then a table of its own", `${twoColumns}\n-\n${twoColumns}\n`, 2, 2],
    ["two tables, a lone pipe between them", "| a |\n|---|\n| 1 |\n|\n| b |\n|---|\n| 2 |\n", 2, 2],
    ["two tables in a quote, a lone pipe between them", "> | a |\n> |---|\n> | 1 |\n> |\n> | b |\n> |---|\n> | 2 |\n", 2, 2],
    ["a long table under a line holding a pipe", `Options | values\n${tableOf(922)}\n`, 1, 0],
    ["a long table under 2,000 lines holding pipes", `${pipeLines(2_000)}\n${tableOf(922)}\n\nend\n`, 1, 0],
    ["a table whose header is the last line of a piece", `${pipeLines(piece - 1)}\n${tableOf(3)}\n`, 1, 1],
    ["a table under a list item, its lines lazy", `- item\n${twoColumns}\n`, 0, 0],
    ["a lazy line under a table in a quote", `> ${twoColumns.replaceAll("\n", "\n> ")}\ntext\n`, 1, 1],
    ["a long paragraph of pipes that a table interrupts after a piece", `n \\| v\n${rowsOf(piece + 4).join("\n")}\n| a | b |\n|---|---|\n| 1 | 2 |\n`, 1, 1],
  ];

  it.each(linesUnder)("a table with %j right under it has the rows and the blocks after it that the export reads", (line, rows, after) => {
    for (const [doc, blocks] of [
      [`${twoColumns}\n${line}\n`, (s: EditorState) => syntaxTree(s).topNode],
      [`> ${twoColumns.replaceAll("\n", "\n> ")}\n> ${line}\n`, (s: EditorState) => syntaxTree(s).topNode.firstChild!],
    ] as const) {
      const state = stateOf(doc);
      expect(tablesOf(state).map((t) => t.rows.length), doc).toEqual([rows]);
      const names = blocks(state).getChildren("Block").map((n) => n.name);
      expect(names, doc).toEqual(["Table", ...after]);
    }
  });

  it("a table followed at once by a rule is a table widget and a rule, in a quote as well", () => {
    for (const [doc, rule] of [
      [`${twoColumns}\n---\n`, ["Table", "HorizontalRule"]],
      [`> ${twoColumns.replaceAll("\n", "\n> ")}\n> ---\n`, ["Table", "HorizontalRule"]],
      ["| a |\n---\n", ["SetextHeading2"]],
    ] as const) {
      const state = stateOf(doc);
      const names: string[] = [];
      syntaxTree(state).iterate({ enter: (n) => void (["Table", "HorizontalRule", "SetextHeading2"].includes(n.name) && names.push(n.name)) });
      expect(names, doc).toEqual(rule);
    }
    expect(widgetAt(stateOf(`${twoColumns}\n---\n`), 0)?.rows).toEqual([["1", "2"]]);
  });

  it.each(documents)("%s: the editor finds as many tables as the export renders", (_name, doc, tables, widgets) => {
    const state = stateOf(doc);
    expect(tablesOf(state)).toHaveLength(tables);
    // No widget draws a part of a table, and the widths go to as many tables as the export has.
    expect(describeDecorations(state).filter((d) => (d as unknown[])[2] === "widget")).toHaveLength(widgets);
    const resized = state.update({ effects: setTableWidths.of({ from: 0, widths: [10, 20] }) }).state;
    expect(tableWidthPercentages(resized)).toHaveLength(tables);
  });
});
