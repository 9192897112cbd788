import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { history, undo, undoDepth } from "@codemirror/commands";
import { applyFormatting } from "./apply";
import { formattingEdit } from "./edit";
import { applyEdit, parse, show } from "./markedText";
import { mapThroughEdits, selectedLines } from "./transforms";

// [action, before, after]: every case below is also run through the editor, as one undo step.
const cases: [string, string, string][] = [
  // Inline markers: wrap, unwrap around the selection, unwrap inside it.
  ["bold", "say «word» now", "say **«word»** now"],
  ["bold", "say **«word»** now", "say «word» now"],
  ["bold", "say «**word**» now", "say «word» now"],
  ["bold", "a‸b", "a**‸**b"],
  ["bold", "a**‸**b", "a‸b"],
  ["bold", "‸**x", "**‸****x"],
  ["italic", "«x»", "_«x»_"],
  ["italic", "_«x»_", "«x»"],
  ["strikethrough", "«x»", "~~«x»~~"],
  ["strikethrough", "«~~x~~»", "«x»"],
  // Code: one line is inline code, several lines a fence.
  ["code", "«x»", "`«x»`"],
  ["code", "`«x»`", "«x»"],
  ["code", "a‸b", "a`‸`b"],
  ["code", "«a\nb»", "```\n«a\nb»\n```"],
  ["code", "«```\na\nb\n```»", "«a\nb»"],
  ["code", "«```\n\n```»", "‸"],
  ["code", "«``\na»", "```\n«``\na»\n```"],
  // Line prefixes.
  ["list", "«one\n- two\nthree»", "- «one\n- two\n- three»"],
  ["list", "- «one\n- two\n- three»", "«one\ntwo\nthree»"],
  ["list", "‸", "- ‸"],
  ["list", "a\n‸\nb", "a\n- ‸\nb"],
  ["list", "«a\n»b", "- «a\n»b"],
  ["list", "‸\nx", "- ‸\nx"],
  ["list", "a\n«b\nc»\nd", "a\n- «b\n- c»\nd"],
  ["blockquote", "«a\nb»", "> «a\n> b»"],
  ["blockquote", "> «a\n> b»", "«a\nb»"],
  ["blockquote", "> a\nb‸", "> a\n> b‸"],
  ["task-list", "«a»", "- [ ] «a»"],
  ["task-list", "«- [x] a\n- [ ] b»", "«a\nb»"],
  ["task-list", "«- [X] a\nb»", "«- [X] a\n- [ ] b»"],
  ["task-list", "- a‸", "- [ ] - a‸"],
  // Numbered lists renumber 1, 2, 3 … and come off when every line has a number.
  ["ordered-list", "«3. a\nb»", "1. «a\n2. b»"],
  ["ordered-list", "1. «a\n2. b»", "«a\nb»"],
  ["ordered-list", "«7. a\n7. b\nc»", "1. «a\n2. b\n3. c»"],
  ["ordered-list", "‸", "1. ‸"],
  // Headings: the line holding the selection's start only.
  ["heading2", "# T‸", "## T‸"],
  ["heading2", "## T‸", "T‸"],
  ["heading1", "## T‸", "# T‸"],
  ["heading1", "#word‸", "word‸"],
  ["heading3", "T‸", "### T‸"],
  ["heading1", "‸T", "# ‸T"],
  ["heading1", "«a\nb»", "# «a\nb»"],
  ["heading1", "‸\nx", "# ‸\nx"],
  ["heading2", "a\n##\tT‸\nb", "a\nT‸\nb"],
  ["heading3", "###### T‸", "### T‸"],
  // A rule goes after the line holding the selection's end.
  ["horizontal-rule", "ab‸cd", "abcd\n\n---\n‸"],
  ["horizontal-rule", "a‸b\nc", "ab\n\n---‸\nc"],
  ["horizontal-rule", "«a\nb»\nc", "a\nb\n\n---‸\nc"],
  ["horizontal-rule", "‸", "\n\n---\n‸"],
  // Link and image select what is to be typed next.
  ["link", "see «this» page", "see [this](«url») page"],
  ["link", "‸", "[«link text»](url)"],
  ["image", "«cat»", "![cat](«image url»)"],
  ["image", "x‸", "x![«alt text»](image url)"],
];

describe("formatting transformations", () => {
  it.each(cases)("%s: %j → %j", (action, before, after) => {
    const { text, from, to } = parse(before);
    const edit = formattingEdit(action, text, from, to)!;
    for (let i = 1; i < edit.edits.length; i++) expect(edit.edits[i].from).toBeGreaterThanOrEqual(edit.edits[i - 1].to);
    expect(show(applyEdit(text, edit), edit.anchor, edit.head)).toBe(after);
  });

  it("answers nothing for an id that is not a formatting action", () => {
    expect(formattingEdit("find", "x", 0, 0)).toBeNull();
  });

  it("in the editor, each action is one undoable edit with its selection", () => {
    for (const [action, before, after] of cases) {
      const { text, from, to } = parse(before);
      const view = new EditorView({ state: EditorState.create({ doc: text, selection: { anchor: from, head: to }, extensions: [history()] }) });
      try {
        expect(applyFormatting(view, action)).toBe(true);
        const main = view.state.selection.main;
        expect(show(view.state.doc.toString(), main.anchor, main.head), `${action} on ${JSON.stringify(before)}`).toBe(after);
        expect(undoDepth(view.state)).toBe(1);
        undo(view);
        expect(view.state.doc.toString()).toBe(text);
      } finally {
        view.destroy();
      }
    }
  });

  it("is not merged into typing just before or after it", () => {
    const view = new EditorView({ state: EditorState.create({ doc: "", extensions: [history()] }) });
    const type = (s: string) =>
      view.dispatch({ changes: { from: view.state.selection.main.head, insert: s }, selection: { anchor: view.state.selection.main.head + s.length }, userEvent: "input.type" });
    type("a ");
    applyFormatting(view, "bold");
    type("b");
    expect(view.state.doc.toString()).toBe("a **b**");
    undo(view);
    expect(view.state.doc.toString()).toBe("a ****");
    undo(view);
    expect(view.state.doc.toString()).toBe("a ");
    view.destroy();
  });
});

describe("selectedLines and mapThroughEdits", () => {
  it.each([
    ["one line", "ab\ncd", 1, 1, [{ start: 0, text: "ab" }]],
    ["ends after a line break", "ab\ncd", 0, 3, [{ start: 0, text: "ab" }]],
    ["across lines", "ab\ncd\nef", 1, 4, [{ start: 0, text: "ab" }, { start: 3, text: "cd" }]],
    ["text begins with a line break", "\nx", 0, 0, [{ start: 0, text: "" }]],
    ["cursor at a line's end", "ab\ncd", 2, 2, [{ start: 0, text: "ab" }]],
    ["last, empty line", "ab\n", 3, 3, [{ start: 3, text: "" }]],
  ] as const)("%s", (_name, text, from, to, lines) => {
    expect(selectedLines(text, from, to)).toEqual(lines);
  });

  it.each([
    ["insertion at the position moves past it", [{ from: 2, to: 2, insert: "xy" }], 2, 4],
    ["insertion after the position", [{ from: 3, to: 3, insert: "xy" }], 2, 2],
    ["inside a replaced range: end of the insert", [{ from: 1, to: 4, insert: "z" }], 2, 2],
    ["after a deletion", [{ from: 0, to: 2, insert: "" }], 5, 3],
    ["at a deletion's start", [{ from: 2, to: 4, insert: "" }], 2, 2],
    ["several edits", [{ from: 0, to: 0, insert: "- " }, { from: 3, to: 3, insert: "- " }, { from: 9, to: 9, insert: "- " }], 5, 9],
  ] as const)("%s", (_name, edits, position, mapped) => {
    expect(mapThroughEdits(edits, position)).toBe(mapped);
  });
});
