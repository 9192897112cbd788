import { afterEach, describe, expect, it } from "vitest";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { runScopeHandlers } from "@codemirror/view";
import { ensureSyntaxTree } from "@codemirror/language";
import { markdownSupport } from "../../editor/extensions";
import { buildMarkupDecorations, endPastHiddenMarkup, lineEndsPastMarkup, markdownWysiwygPlugin, startBeforeHiddenMarkup } from ".";

// "‸" is the cursor, which decides what markup is hidden; "¦" the position asked about.
function parse(marked: string) {
  const text = marked.replace("‸", "").replace("¦", "");
  const cursor = marked.replace("¦", "").indexOf("‸");
  const asked = marked.replace("‸", "").indexOf("¦");
  const created = EditorState.create({ doc: text, selection: { anchor: cursor }, extensions: [markdownSupport()] });
  // A busy machine may leave the first parse unfinished: the parse goes on in the state's parse
  // context, and only the next transaction's state carries the whole tree.
  ensureSyntaxTree(created, created.doc.length, Infinity);
  const state = created.update({}).state;
  const decorations = buildMarkupDecorations(state, [{ from: 0, to: state.doc.length }], false);
  return { state, decorations, asked, line: state.doc.lineAt(asked) };
}

describe("the end of a line past hidden markup", () => {
  it.each([
    ["a link ending a list item", "‸- [Design goals¦](#design-goals)", "end"],
    ["a link with a title", "‸- [Docs¦](docs.md \"The docs\")", "stays"],
    ["closing asterisks", "‸- Read the **license¦**", "end"],
    ["a closing backtick", "‸- Run `make test¦`", "end"],
    ["emphasis inside strong: both closing marks", "‸Note: **see _this¦_**", "end"],
    ["hidden markup then visible text", "‸See [link¦](u) and more", "stays"],
    ["a link on the second line of three", "‸intro\n- [a¦](u)\nnext", "end"],
    ["a link the cursor touches shows its markup", "- [a¦](u)‸", "stays"],
    ["no markup at all", "‸plain text¦", "stays"],
  ])("%s", (_name, marked, expected) => {
    const { decorations, asked, line } = parse(marked);
    expect(endPastHiddenMarkup(decorations, asked, line.to)).toBe(expected === "end" ? line.to : asked);
  });

  it("a link with a title ends with its hidden closing parenthesis", () => {
    const { decorations, state, line } = parse("‸- [Docs](docs.md \"The docs¦\")");
    const beforeParen = state.doc.toString().lastIndexOf(")");
    expect(endPastHiddenMarkup(decorations, beforeParen, line.to)).toBe(line.to);
  });
});

describe("the start of a line before hidden markup", () => {
  it.each([
    ["bold opening a paragraph", "**¦Note:** read this‸", 0],
    ["a link opening an indented line", "  [¦Docs](u) more‸", 2],
    ["inline code opening a line", "`¦make` builds it‸", 0],
    ["markup after visible text", "see **¦this** too‸", null],
    ["markup the cursor touches is drawn, so nothing moves", "**¦No‸te:** x", null],
  ])("%s", (_name, marked, expected) => {
    const { decorations, state, asked, line } = parse(marked);
    expect(startBeforeHiddenMarkup(decorations, state.doc, asked, line.from)).toBe(expected ?? asked);
  });
});

describe("Home and End in an editor", () => {
  const views: EditorView[] = [];
  afterEach(() => views.splice(0).forEach((v) => v.destroy()));

  function viewOf(doc: string, anchor: number): EditorView {
    const state = EditorState.create({
      doc,
      selection: { anchor },
      extensions: [markdownSupport(), ...markdownWysiwygPlugin(false), lineEndsPastMarkup],
    });
    const view = new EditorView({ state, parent: document.body });
    views.push(view);
    return view;
  }

  const press = (view: EditorView, key: string, shiftKey = false) =>
    runScopeHandlers(view, new KeyboardEvent("keydown", { key, shiftKey }), "editor");

  it("End then typing appends after the link, and Shift+Home selects back to the line's start", () => {
    const doc = "# Contents\n\n- [Design goals](#design-goals)\n- [Usage](#usage)\n";
    const line = doc.indexOf("- [Design");
    const view = viewOf(doc, line);
    expect(press(view, "End")).toBe(true);
    const end = doc.indexOf("\n", line);
    expect(view.state.selection.main.head).toBe(end);
    view.dispatch(view.state.replaceSelection("X"));
    expect(view.state.doc.line(3).text).toBe("- [Design goals](#design-goals)X");
    press(view, "Home", true);
    expect(view.state.selection.main).toEqual(EditorSelection.range(end + 1, line));
  });
});
