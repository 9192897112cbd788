import { afterEach, describe, expect, it } from "vitest";
import { createRef } from "react";
import { redoDepth, undo, undoDepth } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { PageSearchQuery } from "../search";
import { EditorPane, documentText, maxCachedDocLength, type EditorPaneHandle, type EditorPaneProps } from "./EditorPane";
import { act, render, type Rendered } from "../testing/render";

interface Log {
  changes: string[];
  cursors: [number, number][];
  viewports: [number, number, number][];
}

let rendered: Rendered | null = null;
afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

function mount(props: Partial<EditorPaneProps> & { docId: string; content: string }) {
  const handle = createRef<EditorPaneHandle>();
  const log: Log = { changes: [], cursors: [], viewports: [] };
  let current: EditorPaneProps = {
    mode: "plaintext",
    onChange: (t) => log.changes.push(t),
    onCursorChange: (l, c) => log.cursors.push([l, c]),
    onDegradedViewportLines: (a, b, n) => log.viewports.push([a, b, n]),
    ...props,
  };
  rendered = render(<EditorPane ref={handle} {...current} />);
  const update = (next: Partial<EditorPaneProps>) => {
    current = { ...current, ...next };
    rendered!.rerender(<EditorPane ref={handle} {...current} />);
  };
  const view = () => handle.current!.getView()!;
  const type = (from: number, insert: string) =>
    act(() => view().dispatch({ changes: { from, insert }, selection: { anchor: from + insert.length }, userEvent: "input.type" }));
  return { handle, log, update, view, type };
}

describe("EditorPane state cache", () => {
  it("switching A → B → A keeps A's history, selection and text", () => {
    const { handle, update, view, type } = mount({ docId: "A", content: "alpha", openDocIds: ["A", "B"] });
    type(5, "!");
    act(() => view().dispatch({ selection: { anchor: 1, head: 3 } }));
    update({ docId: "B", content: "beta" });
    expect(handle.current!.displayedDocId()).toBe("B");
    expect(view().state.doc.toString()).toBe("beta");
    update({ docId: "A", content: "alpha!" });
    expect(view().state.doc.toString()).toBe("alpha!");
    expect(undoDepth(view().state)).toBe(1);
    expect([view().state.selection.main.anchor, view().state.selection.main.head]).toEqual([1, 3]);
  });

  it("a cached text that changed meanwhile is brought in as an external change", () => {
    const { log, update, view, type } = mount({ docId: "A", content: "one", openDocIds: ["A", "B"] });
    type(3, " two");
    update({ docId: "B", content: "b" });
    log.changes.length = 0;
    log.cursors.length = 0;
    update({ docId: "A", content: "zero one two" });
    expect(view().state.doc.toString()).toBe("zero one two");
    expect(log.changes).toEqual([]);
    expect(log.cursors.length).toBeGreaterThan(0);
    // Insertion at the start: the typed step still replays, in front of the new text.
    expect(undoDepth(view().state)).toBe(1);
  });

  it("does not cache a document over the limit", () => {
    const big = "x".repeat(maxCachedDocLength + 1);
    const { update, view, type } = mount({ docId: "A", content: big, openDocIds: ["A", "B"] });
    type(0, "y");
    update({ docId: "B", content: "b" });
    update({ docId: "A", content: "y" + big });
    expect(undoDepth(view().state)).toBe(0);
  });

  it("drops a closed tab's state when openDocIds no longer names it", () => {
    const { update, view, type } = mount({ docId: "A", content: "a", openDocIds: ["A", "B"] });
    type(1, "1");
    update({ docId: "B", content: "b" });
    update({ openDocIds: ["B"] });
    update({ docId: "A", content: "a1", openDocIds: ["A", "B"] });
    expect(undoDepth(view().state)).toBe(0);
  });

  it("a configuration change rebuilds the state, keeps the cursor and loses the history", () => {
    const { update, view, type } = mount({ docId: "A", content: "# head", mode: "markdown" });
    type(6, "ing");
    expect(view().state.selection.main.head).toBe(9);
    update({ content: "# heading", preview: true });
    expect(undoDepth(view().state)).toBe(0);
    expect(view().state.selection.main.head).toBe(9);
    expect(view().state.readOnly).toBe(true);
  });

  it("a file whose line endings change (a reload) keeps the history, here and cached, and its search reads the new break", () => {
    const breakAfterOne = () => {
      const found = new PageSearchQuery({ search: "e\\r\\n", regexp: true }).create().nextMatch(view().state, 0, 0);
      return found ? [found.from, found.to] : null;
    };
    const { update, view, type } = mount({ docId: "A", content: "one\ntwo", lineEnding: "LF", openDocIds: ["A", "B"] });
    type(7, "!");
    expect(breakAfterOne()).toBeNull();
    update({ content: "one\ntwo!", lineEnding: "CRLF" });
    expect(undoDepth(view().state)).toBe(1);
    expect(breakAfterOne()).toEqual([2, 4]);
    // Changed while another tab is shown: the cached state takes the new break when shown again.
    update({ docId: "B", content: "b", lineEnding: "LF" });
    update({ docId: "A", content: "one\ntwo!", lineEnding: "LF" });
    expect(undoDepth(view().state)).toBe(1);
    expect(breakAfterOne()).toBeNull();
    act(() => void undo(view()));
    expect(view().state.doc.toString()).toBe("one\ntwo");
  });
});

describe("EditorPane reports", () => {
  it("typed edits call onChange and the cursor callback; App content changes do not call onChange", () => {
    const { log, update, type } = mount({ docId: "A", content: "ab\ncd" });
    type(5, "e");
    expect(log.changes).toEqual(["ab\ncde"]);
    expect(log.cursors.at(-1)).toEqual([2, 4]);
    // The echo of the editor's own report changes nothing.
    update({ content: "ab\ncde" });
    update({ content: "xab\ncde" });
    expect(log.changes).toEqual(["ab\ncde"]);
  });

  it("the reported text is the document's text for every shape of document", () => {
    const many = Array.from({ length: 5000 }, (_, i) => `line ${i}`).join("\n");
    const cases: [string, string, boolean, number | null][] = [
      ["empty", "", false, null],
      ["one line", "a", false, null],
      ["trailing line break", "a\n", false, null],
      ["only line breaks", "\n\n", false, null],
      ["CRLF split by the editor", "x\r\ny\rz", false, null],
      ["CR kept by a windowed document", "x\r\ny\r", true, null],
      ["a tree of many leaves", many, false, null],
      ["a tree with an edit in a deep leaf", many, true, 40_000],
    ];
    for (const [name, text, windowed, typedAt] of cases) {
      let state = EditorState.create({ doc: text, extensions: windowed ? EditorState.lineSeparator.of("\n") : [] });
      if (typedAt !== null) state = state.update({ changes: { from: typedAt, insert: "typed\n" } }).state;
      expect(documentText(state.doc), name).toBe(state.doc.toString());
    }
  });

  it("replaceDocumentAsEdit is one undoable edit reported through onChange", () => {
    const { handle, log, view } = mount({ docId: "A", content: "hello world" });
    act(() => void handle.current!.replaceDocumentAsEdit("hello there world"));
    expect(log.changes).toEqual(["hello there world"]);
    expect(undoDepth(view().state)).toBe(1);
    act(() => void undo(view()));
    expect(view().state.doc.toString()).toBe("hello world");
    expect(redoDepth(view().state)).toBe(1);
  });

  it("resetHistory empties the displayed history and drops a cached state", () => {
    const { handle, update, view, type } = mount({ docId: "A", content: "a", openDocIds: ["A", "B"] });
    type(1, "1");
    act(() => handle.current!.resetHistory("A"));
    expect(undoDepth(view().state)).toBe(0);
    type(2, "2");
    update({ docId: "B", content: "b" });
    act(() => handle.current!.resetHistory("A"));
    update({ docId: "A", content: "a12" });
    expect(undoDepth(view().state)).toBe(0);
  });
});

describe("goToLine", () => {
  it.each([
    ["line 0 goes to line 1", 0, undefined, 0],
    ["a line beyond the end goes to the last", 99, undefined, 8],
    ["no column goes to the line's start", 2, undefined, 4],
    ["a column inside the line", 2, 3, 6],
    ["a column beyond the end goes to the end", 2, 40, 7],
    ["a column of 0 goes to the start", 2, 0, 4],
    ["a fractional column is floored", 2, 2.9, 5],
  ])("%s", (_n, line, column, offset) => {
    const { handle, view } = mount({ docId: "A", content: "one\ntwo\nthree" });
    act(() => handle.current!.goToLine(line, column));
    expect(view().state.selection.main.head).toBe(offset);
  });
});

describe("windowed documents", () => {
  it("keep CR in the text and paste LF only", () => {
    const { handle, view } = mount({ docId: "W", content: "a\r\nb\rc\n", degraded: true });
    expect(view().state.doc.lines).toBe(3);
    expect(view().state.doc.toString()).toBe("a\r\nb\rc\n");
    act(() => {
      const dt = { getData: () => "x\r\ny\rz" } as unknown as DataTransfer;
      const event = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
      Object.defineProperty(event, "clipboardData", { value: dt });
      view().dispatch({ selection: { anchor: 0 } });
      view().contentDOM.dispatchEvent(event);
    });
    expect(view().state.doc.toString()).toBe("x\ny\nza\r\nb\rc\n");
    expect(handle.current!.getView()).not.toBeNull();
  });

  it("external insertions at the top keep a replayable history and shift line numbers by the offset", () => {
    const { handle, view, type, log } = mount({ docId: "W", content: "l1\nl2", degraded: true, lineNumberOffset: 10 });
    expect(log.viewports.length).toBeGreaterThan(0);
    type(5, "!");
    let text: string | null = null;
    act(() => {
      text = handle.current!.applyExternalChanges([{ from: 0, to: 0, insert: "l0\n" }], { lineNumberOffset: 9 });
    });
    expect(text).toBe("l0\nl1\nl2!");
    expect(undoDepth(view().state)).toBe(1);
    act(() => {
      handle.current!.applyExternalChanges([{ from: 0, to: 3, insert: "" }], { lineNumberOffset: 10 });
    });
    expect(undoDepth(view().state)).toBe(0);
    expect(log.changes).toEqual(["l1\nl2!"]);
  });
});

describe("the cursor's place after a new state of the same document", () => {
  it("a window that becomes a whole text tells where the cursor now is", () => {
    // A reloaded log, short now: the window's text gives way to the whole file's, in a new state.
    const window = Array.from({ length: 1300 }, (_, i) => `old ${i}`).join("\n");
    const { log, update, view } = mount({ docId: "A", content: window, degraded: true });
    act(() => view().dispatch({ selection: { anchor: view().state.doc.line(1251).from } }));
    expect(log.cursors.at(-1)).toEqual([1251, 1]);
    const whole = Array.from({ length: 100 }, (_, i) => `new ${i}`).join("\n") + "\n";
    update({ content: whole, degraded: false });
    const head = view().state.selection.main.head;
    expect(log.cursors.at(-1)).toEqual([view().state.doc.lineAt(head).number, 1]);
    expect(log.cursors.at(-1)![0]).toBe(101);
  });
});

describe("EditorPane and a file of mixed line endings", () => {
  // A CRLF file with two LF lines, as read_document gives it.
  const file = "a\r\nb\nc\nd\r\ne";
  const read = { text: file.replace(/\r\n/g, "\n"), runs: "1,2L" };
  const asTheFileHolds = (state: EditorState) => {
    const q = new PageSearchQuery({ search: "\\r\\n", regexp: true, caseSensitive: true });
    return [...q.matches(state)].map((m) => m.match.index);
  };

  it("searches the text read with its own breaks, through edits, a new mode and other tabs, until a save writes one ending", () => {
    const { update, view, type } = mount({ docId: "A", content: read.text, lineEnding: "CRLF", otherLineEndings: read, openDocIds: ["A", "B"] });
    expect(asTheFileHolds(view().state)).toEqual([1, 8]);
    type(0, "x");
    expect(asTheFileHolds(view().state)).toEqual([2, 9]);
    // A new state for the same tab keeps them; so does the cached state of a tab shown again.
    update({ mode: "code", content: "x" + read.text });
    expect(asTheFileHolds(view().state)).toEqual([2, 9]);
    update({ docId: "B", content: "other", otherLineEndings: null });
    update({ docId: "A", content: "x" + read.text, otherLineEndings: read });
    expect(asTheFileHolds(view().state)).toEqual([2, 9]);
    // Saved, the file has CRLF throughout.
    update({ otherLineEndings: null });
    expect(asTheFileHolds(view().state)).toEqual([2, 5, 8, 11]);
  });

  it("an edited text too large to keep behind another tab keeps its breaks when shown again", () => {
    const big = read.text + "y".repeat(maxCachedDocLength);
    const { update, view, type, log } = mount({ docId: "A", content: big, lineEnding: "CRLF", otherLineEndings: { text: big, runs: read.runs }, openDocIds: ["A", "B"] });
    type(0, "x");
    update({ docId: "B", content: "other", otherLineEndings: null });
    // The App holds the text the editor reported.
    update({ docId: "A", content: log.changes[log.changes.length - 1], otherLineEndings: { text: big, runs: read.runs } });
    expect(asTheFileHolds(view().state)).toEqual([2, 9]);
  });

  it("Replace All's text as the file would hold it is one edit that keeps each break's kind; undo gives back the file as read", () => {
    const { handle, log, view } = mount({ docId: "A", content: read.text, lineEnding: "CRLF", otherLineEndings: read });
    // "b" now ends with CRLF, "d" with LF, and a lone CR after "a".
    act(() => void handle.current!.replaceDocumentAsEdit("a\rA\r\nb\r\nc\nd\ne"));
    expect(log.changes).toEqual(["a\nA\nb\nc\nd\ne"]);
    expect(asTheFileHolds(view().state)).toEqual([3, 6]);
    act(() => void undo(view()));
    expect(view().state.doc.toString()).toBe(read.text);
    expect(asTheFileHolds(view().state)).toEqual([1, 8]);
    // Only the kinds change: the text stays, the search reads the new ones.
    act(() => void handle.current!.replaceDocumentAsEdit(file.replace(/\r\n/g, "\n")));
    expect(asTheFileHolds(view().state)).toEqual([]);
    act(() => void undo(view()));
    expect(asTheFileHolds(view().state)).toEqual([1, 8]);
  });

  it("marking a text as read is no edit to undo", () => {
    const { update, view } = mount({ docId: "A", content: read.text, lineEnding: "CRLF", otherLineEndings: read, openDocIds: ["A", "B"] });
    update({ mode: "code" });
    update({ docId: "B", content: "b", otherLineEndings: null });
    update({ docId: "A", content: read.text, otherLineEndings: read });
    expect(undoDepth(view().state)).toBe(0);
  });

  it("takes the breaks of a reload with the text it brings", () => {
    const { update, view } = mount({ docId: "A", content: "a\nb", lineEnding: "CRLF" });
    expect(asTheFileHolds(view().state)).toEqual([1]);
    update({ content: read.text, otherLineEndings: read });
    expect(asTheFileHolds(view().state)).toEqual([1, 8]);
  });
});
