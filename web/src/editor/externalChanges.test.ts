import { describe, expect, it, vi } from "vitest";
import { EditorSelection, EditorState, Transaction, type TransactionSpec } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { history, isolateHistory, redoDepth, undo, undoDepth } from "@codemirror/commands";
import {
  applyChangesKeepingHistory,
  dispatchExternalChanges,
  externalChangeAnnotation,
  historyCompartment,
  historyExtension,
  keptTopAfter,
  minimalChange,
  selectionKeepingLines,
  type EditorChange,
} from "./externalChanges";

const external = [externalChangeAnnotation.of(true), Transaction.addToHistory.of(false)];

// A state whose history holds one undo step per edit (each isolated so none merge).
function stateWithEdits(start: string, edits: EditorChange[], deep = false): EditorState {
  // The default history prunes itself near 100 entries; the limit tests need a deeper one.
  const extension = deep ? history({ minDepth: 500 }) : historyExtension();
  let state = EditorState.create({ doc: start, extensions: [historyCompartment.of(extension)] });
  for (const e of edits) state = state.update({ changes: e, annotations: isolateHistory.of("full") }).state;
  return state;
}

function applyAll(state: EditorState, changes: EditorChange[], resetHistory = false): EditorState {
  const trs = applyChangesKeepingHistory(state, changes, external, { resetHistory });
  return trs.length ? trs[trs.length - 1].state : state;
}

function undoAll(state: EditorState): string[] {
  const texts: string[] = [];
  let s = state;
  while (undoDepth(s) > 0) {
    undo({ state: s, dispatch: (tr) => (s = tr.state) });
    texts.push(s.doc.toString());
  }
  return texts;
}

const threeEdits: EditorChange[] = [
  { from: 3, to: 3, insert: "1" },
  { from: 4, to: 4, insert: "2" },
  { from: 5, to: 5, insert: "3" },
];

describe("external changes and the undo history", () => {
  const kept: [string, EditorChange[], string[]][] = [
    ["lines inserted at the start", [{ from: 0, to: 0, insert: "top\n" }], ["top\nabc12", "top\nabc1", "top\nabc"]],
    ["lines inserted at the end", [{ from: 6, to: 6, insert: "\nend" }], ["abc12\nend", "abc1\nend", "abc\nend"]],
    [
      "insertions at both ends in one list",
      [
        { from: 0, to: 0, insert: "<" },
        { from: 6, to: 6, insert: ">" },
      ],
      ["<abc12>", "<abc1>", "<abc>"],
    ],
  ];
  it.each(kept)("keeps all three steps for %s", (_n, changes, undone) => {
    const after = applyAll(stateWithEdits("abc", threeEdits), changes);
    expect(undoDepth(after)).toBe(3);
    expect(undoAll(after)).toEqual(undone);
  });

  const emptied: [string, string, EditorChange[]][] = [
    ["deleting at the start", "abc", [{ from: 0, to: 1, insert: "" }]],
    ["deleting at the end", "abc", [{ from: 5, to: 6, insert: "" }]],
    ["replacing text", "abc", [{ from: 1, to: 2, insert: "X" }]],
    ["inserting in the middle", "abc", [{ from: 2, to: 2, insert: "X" }]],
    ["replacing the whole text", "abc", [{ from: 0, to: 6, insert: "new" }]],
  ];
  it.each(emptied)("empties it when %s", (_n, start, changes) => {
    const before = stateWithEdits(start, threeEdits);
    const trs = applyChangesKeepingHistory(before, changes, external);
    expect(trs).toHaveLength(3);
    const after = trs[2].state;
    expect(undoDepth(after) + redoDepth(after)).toBe(0);
    expect(trs.every((tr) => tr.annotation(externalChangeAnnotation) === true)).toBe(true);
  });

  it("empties it when text is inserted into an empty document", () => {
    // Edits that end in an empty text: typed "x", then deleted it.
    let state = stateWithEdits("", [{ from: 0, to: 0, insert: "x" }]);
    state = state.update({ changes: { from: 0, to: 1 }, annotations: isolateHistory.of("full") }).state;
    const after = applyAll(state, [{ from: 0, to: 0, insert: "loaded" }]);
    expect(after.doc.toString()).toBe("loaded");
    expect(undoDepth(after)).toBe(0);
  });

  it("keeps redo entries when they replay too", () => {
    let state = stateWithEdits("abc", threeEdits);
    undo({ state, dispatch: (tr) => (state = tr.state) });
    const after = applyAll(state, [{ from: 0, to: 0, insert: ">" }]);
    expect([undoDepth(after), redoDepth(after)]).toEqual([2, 1]);
  });

  it("with the reset option and no changes empties the history and leaves the text", () => {
    const before = stateWithEdits("abc", threeEdits);
    const trs = applyChangesKeepingHistory(before, [], external, { resetHistory: true });
    expect(trs).toHaveLength(2);
    expect(trs[1].state.doc.toString()).toBe("abc123");
    expect(undoDepth(trs[1].state)).toBe(0);
  });

  it("makes no reconfiguration without any history", () => {
    const state = EditorState.create({ doc: "abc", extensions: [historyCompartment.of(historyExtension())] });
    const trs = applyChangesKeepingHistory(state, [{ from: 1, to: 2, insert: "" }], external);
    expect(trs).toHaveLength(1);
    expect(applyChangesKeepingHistory(state, [], external)).toHaveLength(0);
  });

  it("does not test a history of more than 200 entries", () => {
    const edits = Array.from({ length: 201 }, (_, i) => ({ from: i, to: i, insert: "x" }));
    const before = stateWithEdits("", edits, true);
    expect(undoDepth(before)).toBe(201);
    const after = applyAll(before, [{ from: 0, to: 0, insert: "top" }]);
    expect(undoDepth(after)).toBe(0);
    const exactly200 = applyAll(stateWithEdits("", edits.slice(0, 200), true), [{ from: 0, to: 0, insert: "top" }]);
    expect(undoDepth(exactly200)).toBe(200);
  });
});

describe("minimalChange", () => {
  it.each([
    ["one letter before the last", "abc", "abXc", { from: 2, to: 2, insert: "X" }],
    ["equal texts", "abc", "abc", { from: 3, to: 3, insert: "" }],
    ["deletion at the start", "abc", "bc", { from: 0, to: 1, insert: "" }],
    ["replacement in the middle", "a123b", "aXb", { from: 1, to: 4, insert: "X" }],
    ["repeated letters keep the prefix", "aaa", "aaaa", { from: 3, to: 3, insert: "a" }],
    ["from empty", "", "new", { from: 0, to: 0, insert: "new" }],
    ["surrogate pairs by code unit", "a😀b", "a😁b", { from: 2, to: 3, insert: "\ude01" }],
  ])("%s", (_n, a, b, expected) => {
    expect(minimalChange(a, b)).toEqual(expected);
    const { from, to, insert } = minimalChange(a, b);
    expect(a.slice(0, from) + insert + a.slice(to)).toBe(b);
  });
});

describe("keeping the lines on screen in place", () => {
  const lines = Array.from({ length: 100 }, (_, i) => `l${i}`);
  const doc = lines.join("\n");
  const lineStart = (n: number) => lines.slice(0, n).reduce((at, l) => at + l.length + 1, 0);
  const top = lineStart(50);
  // A paging step at the bottom of a window: the top trimmed, new lines appended.
  const trimAndAppend: EditorChange[] = [
    { from: 0, to: lineStart(10), insert: "" },
    { from: doc.length, to: doc.length, insert: "\nn0\nn1" },
  ];

  it.each<[string, EditorChange[], number, string | null]>([
    ["lines trimmed above and appended below", trimAndAppend, top, "l50"],
    ["lines trimmed above only", [{ from: 0, to: lineStart(20), insert: "" }], top, "l50"],
    ["lines inserted above", [{ from: 0, to: 0, insert: "p0\np1\n" }], top, "l50"],
    ["lines inserted exactly at the top line", [{ from: 0, to: 0, insert: "p0\np1\n" }], 0, "l0"],
    ["lines appended below only", [trimAndAppend[1]], top, null],
    ["lines trimmed below only", [{ from: lineStart(90) - 1, to: doc.length, insert: "" }], top, null],
  ])("%s", (_name, changes, at, shown) => {
    const state = EditorState.create({ doc });
    const tr = state.update({ changes });
    const moved = keptTopAfter(changes, tr.changes, at);
    if (shown === null) expect(moved).toBeNull();
    else expect(tr.state.doc.sliceString(moved!, moved! + shown.length + 1)).toBe(shown + "\n");
  });

  it("scrolls back to the line on screen after a step that trims above it", () => {
    const parent = document.createElement("div");
    document.body.appendChild(parent);
    const specs: TransactionSpec[] = [];
    const view = new EditorView({ doc, parent });
    const dispatch = view.dispatch.bind(view) as (...a: TransactionSpec[]) => void;
    view.dispatch = ((...a: TransactionSpec[]) => {
      specs.push(...a);
      dispatch(...a);
    }) as typeof view.dispatch;
    try {
      const height = view.lineBlockAt(top).top;
      Object.defineProperty(view.scrollDOM, "scrollTop", { configurable: true, get: () => height, set: () => {} });
      expect(view.lineBlockAtHeight(height).from).toBe(top);
      dispatchExternalChanges(view, trimAndAppend, { keepPlace: true });
      expect(view.state.doc.lines).toBe(92);
      expect(specs.some((s) => Array.isArray(s.effects) ? s.effects.length > 0 : !!s.effects)).toBe(true);
    } finally {
      view.destroy();
      parent.remove();
    }
  });

  it("keeps the line a scroll still to be measured brings on screen, not the one it scrolls away from", () => {
    // A found match is selected and scrolled to in one dispatch, and the view scrolls only when it
    // next measures; a paging step landing before that must keep the match's place.
    const parent = document.createElement("div");
    document.body.appendChild(parent);
    const view = new EditorView({ doc, parent });
    const scrolls = vi.spyOn(EditorView, "scrollIntoView");
    try {
      // Scroll offsets count the padding above the document as well.
      const offsetOf = (pos: number) => view.lineBlockAt(pos).top + view.documentPadding.top;
      let scrollTop = offsetOf(lineStart(90));
      Object.defineProperty(view.scrollDOM, "scrollTop", {
        configurable: true,
        get: () => scrollTop,
        set: (v: number) => (scrollTop = v),
      });
      view.requestMeasure({ read: () => null, write: () => (scrollTop = offsetOf(top)) });
      dispatchExternalChanges(view, [{ from: 0, to: 0, insert: "p0\np1\n" }], { keepPlace: true });
      expect(scrolls).toHaveBeenCalledTimes(1);
      const kept = scrolls.mock.calls[0][0] as number;
      expect(view.state.doc.lineAt(kept).text).toBe("l50");
    } finally {
      scrolls.mockRestore();
      view.destroy();
      parent.remove();
    }
  });
});

describe("the selection across a paging step", () => {
  // A window of a log: the cursor's place after lines come in above (a fetch before the window)
  // and below (the file grew), as the cursor's line and column.
  const doc = "l0\nl1\nl2";
  it.each<[string, number, EditorChange[], string]>([
    ["at the very end, lines appended", doc.length, [{ from: doc.length, to: doc.length, insert: "\nl3\nl4" }], "l2:2"],
    ["at the very end, the last line finished", doc.length, [{ from: doc.length, to: doc.length, insert: "x\nl3" }], "l2x:2"],
    ["inside the last line, lines appended", 7, [{ from: doc.length, to: doc.length, insert: "\nl3" }], "l2:1"],
    ["at the start, lines inserted above", 0, [{ from: 0, to: 0, insert: "p0\np1\n" }], "l0:0"],
    ["at the end, lines above trimmed and below appended", doc.length,
      [{ from: 0, to: 3, insert: "" }, { from: doc.length, to: doc.length, insert: "\nl3" }], "l2:2"],
  ])("%s", (_name, at, changes, want) => {
    const state = EditorState.create({ doc, selection: EditorSelection.cursor(at) });
    const set = state.changes(changes);
    const next = state.update({ changes: set, selection: selectionKeepingLines(state.selection, set, state.doc.length) }).state;
    const head = next.selection.main.head;
    const line = next.doc.lineAt(head);
    expect(`${line.text}:${head - line.from}`).toBe(want);
  });

  it("keeps the cursor where Ctrl+End left it while a followed log appends", () => {
    const parent = document.createElement("div");
    document.body.appendChild(parent);
    const view = new EditorView({ doc, parent, selection: EditorSelection.cursor(doc.length) });
    try {
      for (let i = 3; i < 6; i++) {
        const end = view.state.doc.length;
        dispatchExternalChanges(view, [{ from: end, to: end, insert: `\nl${i}` }], { keepPlace: true });
      }
      expect(view.state.doc.lines).toBe(6);
      expect(view.state.doc.lineAt(view.state.selection.main.head).text).toBe("l2");
    } finally {
      view.destroy();
      parent.remove();
    }
  });
});
