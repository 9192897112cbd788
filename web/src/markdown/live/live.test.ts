import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorState, Prec, type Extension } from "@codemirror/state";
import { EditorView, type Decoration } from "@codemirror/view";
import { history, undo, undoDepth } from "@codemirror/commands";
import { ensureSyntaxTree } from "@codemirror/language";
import { markdownSupport } from "../../editor/extensions";
import { HorizontalRuleWidget, TaskCheckboxWidget, buildMarkupDecorations, markdownWysiwygPlugin } from ".";

// "‸" marks the cursor, "«" and "»" a selection.
function stateOf(marked: string): EditorState {
  const caret = marked.indexOf("‸");
  let text: string;
  let anchor: number;
  let head: number;
  if (caret >= 0) {
    text = marked.replace("‸", "");
    anchor = head = caret;
  } else {
    anchor = marked.indexOf("«");
    head = marked.indexOf("»") - 1;
    text = marked.replace("«", "").replace("»", "");
  }
  const state = EditorState.create({ doc: text, selection: { anchor, head }, extensions: [markdownSupport()] });
  // A busy machine may leave the first parse unfinished; the next transaction brings the rest.
  ensureSyntaxTree(state, state.doc.length, Infinity);
  return state.update({}).state;
}

/** The decorations as short texts: "hide a-b", "dim a-b", "<class> a-b", "line@a <class>", "box[x] a-b", "hr a-b". */
function describeDecorations(state: EditorState, preview = false): string[] {
  const set = buildMarkupDecorations(state, [{ from: 0, to: state.doc.length }], preview);
  const out: string[] = [];
  set.between(0, state.doc.length, (from, to, deco: Decoration) => {
    const { class: cls, widget } = deco.spec as { class?: string; widget?: unknown };
    if (widget instanceof TaskCheckboxWidget) out.push(`box[${widget.checked ? "x" : " "}] ${from}-${to}`);
    else if (widget instanceof HorizontalRuleWidget) out.push(`hr ${from}-${to}`);
    else if (cls === "cm-md-blockquote-line") out.push(`line@${from} quote`);
    else if (cls === "cm-md-mark-active") out.push(`dim ${from}-${to}`);
    else if (cls) out.push(`${cls} ${from}-${to}`);
    else out.push(`hide ${from}-${to}`);
  });
  return out;
}

const rendering: [string, string, string[]][] = [
  ["strong, cursor elsewhere", "**bold** x‸", ["hide 0-2", "cm-md-strong 2-6", "hide 6-8"]],
  ["strong, cursor inside", "**bo‸ld** x", ["dim 0-2", "cm-md-strong 2-6", "dim 6-8"]],
  ["strong, cursor just before", "‸**bold** x", ["dim 0-2", "cm-md-strong 2-6", "dim 6-8"]],
  ["strong, cursor just after", "**bold**‸ x", ["dim 0-2", "cm-md-strong 2-6", "dim 6-8"]],
  ["emphasis, strikethrough, inline code", "_e_ ~~s~~ `c` x‸", [
    "hide 0-1", "cm-md-em 1-2", "hide 2-3",
    "hide 4-6", "cm-md-strike 6-7", "hide 7-9",
    "hide 10-11", "cm-md-inline-code 11-12", "hide 12-13",
  ]],
  ["heading with two spaces: one is hidden", "#  Title\n\nx‸", ["hide 0-2", "cm-md-heading cm-md-h1 2-8"]],
  ["heading, cursor on it", "### T‸", ["dim 0-4", "cm-md-heading cm-md-h3 4-5"]],
  ["heading level 6", "###### six\n\nx‸", ["hide 0-7", "cm-md-heading cm-md-h6 7-10"]],
  ["heading with emphasis inside", "# a *b*\n\nx‸", ["hide 0-2", "cm-md-heading cm-md-h1 2-7", "hide 4-5", "cm-md-em 5-6", "hide 6-7"]],
  ["setext heading stays plain", "Title\n=====\n\nx‸", []],
  // Hidden ranges that touch are one: "](", the address and ")" go together.
  ["inline link", "[text](http://a.b) x‸", ["hide 0-1", "cm-md-link-text 1-5", "hide 5-18"]],
  ["inline link, cursor inside", "[te‸xt](u)", ["dim 0-1", "cm-md-link-text 1-5", "dim 5-9"]],
  ["link with a title keeps the title", "[t](u \"T\") x‸", ["hide 0-1", "cm-md-link-text 1-2", "hide 2-5", "hide 9-10"]],
  ["a hidden and a dimmed range side by side stay apart", "**a**_b‸_", ["hide 0-2", "cm-md-strong 2-3", "hide 3-5", "dim 5-6", "cm-md-em 6-7", "dim 7-8"]],
  ["reference link keeps its label", "[text][ref]\n\n[ref]: http://a.b\n\nx‸", ["hide 0-1", "cm-md-link-text 1-5", "hide 5-6"]],
  ["autolink stays as typed", "<http://a.b> x‸", []],
  ["task, cursor on its line", "- [ ] task‸", ["box[ ] 2-5"]],
  ["ticked task", "- [X] done\n\nx‸", ["box[x] 2-5"]],
  ["rule", "***\n\nx‸", ["hr 0-3"]],
  ["rule, cursor on it", "**‸*", ["dim 0-3"]],
  ["quote over three lines: only the first mark is the quote's", "> a\n> b\n> c\n\nx‸", [
    "line@0 quote", "hide 0-1", "line@4 quote", "line@8 quote",
  ]],
  ["quote, selection touching it", "> a\n> b‸\n> c", ["line@0 quote", "dim 0-1", "line@4 quote", "line@8 quote"]],
  ["selection across constructs shows each one's markup", "«**a** _b»_ c", [
    "dim 0-2", "cm-md-strong 2-3", "dim 3-5", "dim 6-7", "cm-md-em 7-8", "dim 8-9",
  ]],
  // A table's cells are styled like any text: while the table is edited, its source shows them.
  ["table cell markup, cursor elsewhere", "| a | **b** |\n|---|---|\n| 1 | 2 |\n\nx‸", ["hide 6-8", "cm-md-strong 8-9", "hide 9-11"]],
  ["table cell markup, cursor in the table", "| a | **b** |\n|---|---|\n| ‸1 | _i_ `c` |", [
    "hide 6-8", "cm-md-strong 8-9", "hide 9-11",
    "hide 30-31", "cm-md-em 31-32", "hide 32-33", "hide 34-35", "cm-md-inline-code 35-36", "hide 36-37",
  ]],
  ["table cell markup, cursor on it", "| a | **b‸** |\n|---|---|\n| 1 | 2 |", ["dim 6-8", "cm-md-strong 8-9", "dim 9-11"]],
  ["fenced code stays as typed", "```\n**x**\n```\n\ny‸", []],
];

describe("live rendering over (text, cursor)", () => {
  it.each(rendering)("%s", (_name, marked, expected) => {
    expect(describeDecorations(stateOf(marked))).toEqual(expected);
  });

  it("in preview nothing is active: markup stays hidden under the cursor", () => {
    expect(describeDecorations(stateOf("**bo‸ld** x"), true)).toEqual(["hide 0-2", "cm-md-strong 2-6", "hide 6-8"]);
    expect(describeDecorations(stateOf("**‸*"), true)).toEqual(["hr 0-3"]);
  });

  it("covers only the ranges asked for, and a construct met in two ranges once", () => {
    const state = stateOf("**a**\n\n**b**\n\n**c** x‸");
    const only = buildMarkupDecorations(state, [{ from: 14, to: 19 }], false);
    expect(only.size).toBe(3);
    const twice = buildMarkupDecorations(state, [{ from: 0, to: 2 }, { from: 3, to: 5 }], false);
    expect(twice.size).toBe(3);
  });
});

describe("the markup plugin in an editor", () => {
  const views: EditorView[] = [];
  afterEach(() => {
    views.splice(0).forEach((v) => v.destroy());
    vi.restoreAllMocks();
  });

  function viewOf(doc: string, preview: boolean, extra: Extension[] = []): EditorView {
    const state = EditorState.create({
      doc,
      selection: { anchor: doc.length },
      extensions: [
        markdownSupport(),
        history(),
        ...markdownWysiwygPlugin(preview),
        EditorState.readOnly.of(preview),
        EditorView.editable.of(!preview),
        ...extra,
      ],
    });
    const view = new EditorView({ state, parent: document.body });
    views.push(view);
    return view;
  }

  it("hides markup away from the cursor and shows it dimmed when the cursor enters", () => {
    const view = viewOf("**bold** and more", false);
    expect(view.contentDOM.querySelector(".cm-md-strong")?.textContent).toBe("bold");
    expect(view.contentDOM.textContent).toBe("bold and more");
    view.dispatch({ selection: { anchor: 3 } });
    expect(view.contentDOM.textContent).toBe("**bold** and more");
    expect([...view.contentDOM.querySelectorAll(".cm-md-mark-active")].map((e) => e.textContent)).toEqual(["**", "**"]);
  });

  it("a click on a task box writes [x] as one undoable edit, and a second click clears it", () => {
    const view = viewOf("- [ ] task\n", false);
    const box = () => view.contentDOM.querySelector<HTMLInputElement>("input.cm-md-task-checkbox")!;
    expect(box().checked).toBe(false);
    expect(box().getAttribute("aria-label")).toBe("Mark task as done");
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    box().dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
    box().click();
    expect(view.state.doc.toString()).toBe("- [x] task\n");
    expect(undoDepth(view.state)).toBe(1);
    expect(box().checked).toBe(true);
    expect(box().getAttribute("aria-label")).toBe("Mark task as not done");
    box().click();
    expect(view.state.doc.toString()).toBe("- [ ] task\n");
    undo(view);
    expect(view.state.doc.toString()).toBe("- [x] task\n");
    undo(view);
    expect(view.state.doc.toString()).toBe("- [ ] task\n");
  });

  it("in preview, and in any read-only state, the task box is disabled and does nothing", () => {
    for (const view of [viewOf("- [ ] task", true), viewOf("- [ ] task", false, [Prec.highest(EditorState.readOnly.of(true))])]) {
      const box = view.contentDOM.querySelector<HTMLInputElement>("input.cm-md-task-checkbox")!;
      expect(box.disabled).toBe(true);
      box.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
      expect(view.state.doc.toString()).toBe("- [ ] task");
    }
  });

  it("a table being edited shows its cells' markup styled inside its dimmed source; away from it, the widget", () => {
    const view = viewOf("| a | **b** |\n|---|---|\n| 1 | _i_ |\n\nend", false);
    expect(view.contentDOM.querySelector("table.cm-md-table")).not.toBeNull();
    view.dispatch({ selection: { anchor: 2 } });
    expect(view.contentDOM.querySelector("table.cm-md-table")).toBeNull();
    expect(view.contentDOM.querySelector(".cm-md-strong")?.textContent).toBe("b");
    expect(view.contentDOM.querySelector(".cm-md-em")?.textContent).toBe("i");
    expect(view.contentDOM.querySelector(".cm-line")?.textContent).toBe("| a | b |");
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    expect(view.contentDOM.querySelector("table.cm-md-table")).not.toBeNull();
  });

  it("draws a rule as an hr element", () => {
    const view = viewOf("***\n\ntext", false);
    expect(view.contentDOM.querySelector("hr.cm-md-hr")).not.toBeNull();
  });

  it("a failure while building is written to the console and leaves the text undecorated until the next update", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const view = viewOf("# h **bold** x", false);
    expect(view.contentDOM.querySelector(".cm-md-strong")).not.toBeNull();
    const slice = vi.spyOn(Object.getPrototypeOf(view.state.doc), "sliceString").mockImplementation(() => {
      throw new Error("boom");
    });
    view.dispatch({ selection: { anchor: 1 } });
    slice.mockRestore();
    expect(error).toHaveBeenCalledWith("[Quorlix] markdownWysiwygPlugin failed to build decorations:", expect.any(Error));
    expect(view.contentDOM.querySelector(".cm-md-strong")).toBeNull();
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    expect(view.contentDOM.querySelector(".cm-md-strong")).not.toBeNull();
  });
});
