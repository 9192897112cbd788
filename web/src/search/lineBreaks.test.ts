import { describe, expect, it } from "vitest";
import { EditorState, type TransactionSpec } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { history, redo, undo } from "@codemirror/commands";
import { replaceAll, replaceNext, search, SearchQuery, setSearchQuery } from "@codemirror/search";
import { pageSearch, PageSearchQuery } from "./pageSearch";
import { SearchText } from "./pageMatches";
import { breaksFromRuns, carryLineBreaks, searchLineBreak, setLineBreaks } from "./lineBreaks";

// A CRLF file with lines that another tool appended with LF, and one lone CR: as read_document
// gives it (every break LF, and the runs of lines whose break is not CRLF).
const file = "one\r\ntwo\r\nthree\nfour\nfive\rsix\r\nseven";
const read = { text: file.replace(/\r\n?/g, "\n"), lineEnding: "\r\n", runs: "2,2L0R" };

function mixedView(): EditorView {
  const state = EditorState.create({ doc: read.text, extensions: [history(), search(), pageSearch(), searchLineBreak.of(read.lineEnding)] });
  const view = new EditorView({ state });
  view.dispatch({ effects: setLineBreaks.of({ breaks: breaksFromRuns(view.state.doc, read.runs), whole: true }) });
  return view;
}

/** The text as the search reads it: each line's break as the file has it. */
const fileText = (view: EditorView | EditorState) => SearchText.of(view instanceof EditorView ? view.state : view).text;

function replaceWith(view: EditorView, pattern: string, replacement: string, all = true) {
  view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: pattern, replace: replacement, regexp: true, caseSensitive: true })) });
  if (all) replaceAll(view);
  else replaceNext(view);
}

describe("a mixed file's line breaks in the editor", () => {
  it("are read back from the runs of other endings", () => {
    const view = mixedView();
    expect(fileText(view)).toBe(file);
    // Runs past the text's last line are left out, not marked elsewhere.
    const st = EditorState.create({ doc: "a\nb", extensions: [pageSearch(), searchLineBreak.of("\n")] });
    expect(breaksFromRuns(st.doc, "0,5C")).toEqual([{ pos: 1, text: "\r\n" }]);
  });

  it.each<[string, (view: EditorView) => TransactionSpec, string]>([
    ["typing at a line's end keeps its break", (v) => ({ changes: { from: v.state.doc.line(3).to, insert: "!" } }), file.replace("three\n", "three!\n")],
    ["a new line takes the file's ending", (v) => ({ changes: { from: v.state.doc.line(4).to, insert: "\n4b" } }), file.replace("four\n", "four\r\n4b\n")],
    ["pasted CRs are the file's ending too", (v) => ({ changes: { from: 0, insert: v.state.toText("p\rq\r\n") } }), "p\r\nq\r\n" + file],
    ["joining two lines drops the joined break only", (v) => ({ changes: { from: v.state.doc.line(3).to, to: v.state.doc.line(4).from } }), file.replace("three\nfour", "threefour")],
    ["deleting a whole line keeps the next ones", (v) => ({ changes: { from: v.state.doc.line(2).from, to: v.state.doc.line(3).from } }), file.replace("two\r\n", "")],
  ])("%s, and undo and redo give back each break", (_name, edit, after) => {
    const view = mixedView();
    view.dispatch(edit(view));
    expect(fileText(view)).toBe(after);
    undo(view);
    expect(fileText(view)).toBe(file);
    redo(view);
    expect(fileText(view)).toBe(after);
    undo(view);
    expect(fileText(view)).toBe(file);
  });

  // What replace_in_buffer writes for each over the same text (its CR kept).
  it.each([
    ["four", "\\r\\n", "\\r\\n", file.replace("four\n", "\r\n\n")],
    ["\\n", "|\\r\\n", "\\r\\n", file.replace(/\n/g, "|\r\n")],
    ["(e)\\r(s)", "$1\\r$2", "\\r", file],
    ["o\\r\\n", "0\\r", "\\r", file.replace(/o\r\n/g, "0\r")],
    ["\\r\\n", "\\n", "\\n", file.replace(/\r\n/g, "\n")],
    ["\\R", "\\r", "\\r", file.replace(/\r\n|\r|\n/g, "\r")],
  ])("Replace All of %s by %s keeps each %s, through undo and redo", (pattern, replacement, _kind, after) => {
    const view = mixedView();
    replaceWith(view, pattern, replacement);
    expect(fileText(view)).toBe(after);
    undo(view);
    expect(fileText(view)).toBe(file);
    redo(view);
    expect(fileText(view)).toBe(after);
  });

  it("a single Replace keeps the replacement's CR, and the search reads it at once", () => {
    const view = mixedView();
    view.dispatch({ selection: { anchor: 0, head: 3 } });
    replaceWith(view, "one|two", "1\\r", false);
    expect(fileText(view)).toBe(file.replace("one", "1\r"));
    // The CR the replacement wrote ends a line of its own for the search, as on disk.
    const q = new PageSearchQuery({ search: "^\\d$", regexp: true, caseSensitive: true });
    expect([...q.matches(view.state)].map((m) => m.match[0])).toEqual(["1"]);
  });

  it("a state made again for the same text keeps the marks; one for another text does not", () => {
    const view = mixedView();
    const again = EditorState.create({ doc: view.state.doc, extensions: [pageSearch(), searchLineBreak.of("\r\n")] });
    expect(fileText(carryLineBreaks(view.state, again))).toBe(file);
    const other = EditorState.create({ doc: "x\n" + read.text, extensions: [pageSearch(), searchLineBreak.of("\r\n")] });
    expect(fileText(carryLineBreaks(view.state, other))).toBe("x\r\n" + file.replace(/\r?\n|\r/g, "\r\n"));
  });
});

describe("Find Next and Find Previous over the halves of a CRLF break", () => {
  const crlf = EditorState.create({ doc: "a\nb\n\nc", extensions: [search(), pageSearch(), searchLineBreak.of("\r\n")] });
  const mixed = mixedView().state;
  // Each match as the text holds it: the CR and the LF of one break are two matches over one
  // range of the editor, and each is a landing of its own, forwards and backwards.
  it.each([
    ["[[:cntrl:]]", crlf],
    ["\\r|\\n", crlf],
    ["\\s", mixed],
    ["\\r(?=\\n)|\\n|o", mixed],
    ["[\\r\\n]", mixed],
    ["\\n|\\r\\n", crlf],
  ] as const)("%s", (pattern, st) => {
    const q = new PageSearchQuery({ search: pattern, regexp: true, caseSensitive: true });
    const run = q.create();
    const all = [...q.matches(st)].map((m) => m.match.index);
    expect(all.length).toBeGreaterThan(2);
    const forward: number[] = [];
    for (let at = { from: 0, to: 0 }, n = 0; n < all.length; n++) {
      const m = run.nextMatch(st, at.from, at.to)!;
      forward.push(m.match.index);
      at = m;
    }
    expect(forward).toEqual(all);
    const backward: number[] = [];
    for (let at = { from: st.doc.length, to: st.doc.length }, n = 0; n < all.length; n++) {
      const m = run.prevMatch(st, at.from, at.to)!;
      backward.push(m.match.index);
      at = m;
    }
    expect(backward).toEqual([...all].reverse());
  });
});
