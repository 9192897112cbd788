// Enter in Markdown continues a list or a quote from the syntax tree, which an edit parses only
// as far as a short budget allows: the key must not depend on how far that got.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import { markdownSupport } from "./extensions";

let view: EditorView | null = null;
// The parser's clock stands still: how far a parse gets in its time budget is then the same on
// any machine, and the key is judged on what it does, not on how fast the machine is.
beforeEach(() => void vi.useFakeTimers({ toFake: ["Date"] }));
afterEach(() => {
  view?.destroy();
  view = null;
  vi.useRealTimers();
});

function enterAtEndOf(doc: string, lineText: string): string {
  view = new EditorView({ state: EditorState.create({ doc, extensions: [markdownSupport()] }), parent: document.body });
  const line = view.state.doc.toString().indexOf(lineText) + lineText.length;
  view.dispatch({ selection: { anchor: line } });
  // The parse at creation stops long before the cursor: that is the case this is about.
  expect(syntaxTree(view.state).length).toBeLessThan(line);
  const handled = runScopeHandlers(view, new KeyboardEvent("keydown", { key: "Enter" }), "editor");
  expect(handled).toBe(true);
  const head = view.state.selection.main.head;
  return view.state.doc.lineAt(head).text;
}

describe("Enter in Markdown far past what the parse reached", () => {
  // A long document whose list and quote lie far below the first screen.
  const prose = Array.from({ length: 4_000 }, (_, i) => `Paragraph ${i} of the notes, with *emphasis* and \`code\`.\n`).join("\n");
  it.each([
    ["a bullet list", "- first\n- second item", "- second item", "- "],
    ["a numbered list", "1. first\n2. second item", "2. second item", "3. "],
    ["a task list", "- [ ] first\n- [x] second item", "- [x] second item", "- [ ] "],
    ["a quote", "> first\n> second line", "> second line", "> "],
  ])("continues %s", (_name, block, last, next) => {
    expect(enterAtEndOf(`${prose}\n${block}\n\nThe end.\n`, last)).toBe(next);
  });
});
