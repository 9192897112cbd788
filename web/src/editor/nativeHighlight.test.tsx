import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRef } from "react";
import { ChangeSet, EditorState, Text } from "@codemirror/state";
import { Decoration } from "@codemirror/view";
import { act, render, type Rendered } from "../testing/render";
import { bridge, flush, installBridge } from "../testing/fakeBridge";
import { EditorPane, type EditorPaneHandle, type EditorPaneProps } from "./EditorPane";
import {
  buildSyntaxEdit,
  byteOffsetsToPositions,
  captureClass,
  highlightEffect,
  nativeDocumentKey,
  nativeHighlightField,
  patchNativeHighlights,
  setNativeHighlights,
  tokensToDecorations,
  usesNativeHighlight,
  utf8Length,
} from "./nativeHighlight";
import type { HighlightResponse } from "../native";

describe("byte offsets and positions", () => {
  // "a€b😀c\nd": € is 3 bytes and 1 unit, 😀 4 bytes and 2 units.
  const text = "a€b😀c\nd";
  it.each([
    [0, 0],
    [-3, 0],
    [1, 1], // after a
    [2, 2], // inside €: the position after it
    [4, 2], // after €
    [5, 3], // after b
    [6, 5], // inside 😀: after its surrogate pair
    [9, 5], // after 😀
    [10, 6], // after c
    [11, 7], // after the LF
    [12, 8],
    [99, 8], // past the end
  ])("byte %i -> position %i", (byte, position) => {
    expect(byteOffsetsToPositions(text, [byte])).toEqual([position]);
  });
  it("converts unsorted offsets in one call, in their own order", () => {
    expect(byteOffsetsToPositions(text, [10, 0, 4, 2])).toEqual([6, 0, 2, 2]);
    expect(utf8Length(text)).toBe(12);
    expect(byteOffsetsToPositions("abc\nd", [9, -1, 2, 4])).toEqual([5, 0, 2, 4]);
    expect(utf8Length("abc\nd")).toBe(5);
  });
  it("a token over exactly one three-byte character covers one position", () => {
    const set = tokensToDecorations(
      [
        { startByte: 1, endByte: 4, capture: "string" },
        { startByte: 4, endByte: 4, capture: "keyword" }, // empty in bytes
        { startByte: 6, endByte: 6, capture: "type" },
        { startByte: 2, endByte: 3, capture: "comment" }, // inside one character: empty in positions
      ],
      text,
    );
    const ranges: [number, number, string][] = [];
    set.between(0, text.length, (f, t, d) => void ranges.push([f, t, d.spec.class]));
    expect(ranges).toEqual([[1, 2, "cm-ts-string"]]);
  });
});

describe("what is highlighted and how", () => {
  it.each([
    ["code", true, "Rust", true],
    ["code", true, "TypeScript (TSX)", true],
    ["code", true, "JSON", true],
    ["code", true, "Go", false],
    ["code", true, "rust", false],
    ["code", false, "Rust", false],
    ["plaintext", true, "Rust", false],
  ])("mode %s, degraded %j, %s -> %j", (mode, degraded, language, uses) => {
    expect(usesNativeHighlight(mode, degraded, language)).toBe(uses);
  });
  it.each([
    ["function.method", "cm-ts-function"],
    ["punctuation.bracket", "cm-ts-punctuation"],
    ["keyword", "cm-ts-keyword"],
    ["string.special.key", "cm-ts-string"],
  ])("capture %s -> %s", (capture, cls) => {
    expect(captureClass(capture)).toBe(cls);
  });
  it("keys parse state per window, keeping the file name last", () => {
    expect(nativeDocumentKey("main", "/d/a.rs", "doc-1")).toBe("main:/d/a.rs");
    expect(nativeDocumentKey("window-2", "/d/a.rs", "doc-1")).not.toBe(nativeDocumentKey("main", "/d/a.rs", "doc-1"));
    expect(nativeDocumentKey("main", null, "doc-3")).toBe("main:doc-3");
  });
});

describe("buildSyntaxEdit", () => {
  it("one transaction at two distant places gives one edit from the first start to the last end", () => {
    const state = EditorState.create({ doc: "fn a() {}\nlet é = 1;\nlet z = 2;" });
    const tr = state.update({
      changes: [
        { from: 3, to: 4, insert: "bb" }, // a -> bb on row 0
        { from: 25, to: 26, insert: "😀" }, // z -> 😀 on row 2
      ],
    });
    expect(buildSyntaxEdit(state.doc, tr.state.doc, tr.changes)).toEqual({
      startByte: 3,
      oldEndByte: 27, // "é" is two bytes
      newEndByte: 31,
      startRow: 0,
      startCol: 3,
      oldEndRow: 2,
      oldEndCol: 5,
      newEndRow: 2,
      newEndCol: 8,
    });
  });
  it("measuring from the new text as one string gives the same edit", () => {
    const state = EditorState.create({ doc: "é\nab\ncd" });
    const tr = state.update({ changes: [{ from: 3, insert: "😀" }, { from: 6, to: 7, insert: "" }] });
    const edit = buildSyntaxEdit(state.doc, tr.state.doc, tr.changes);
    expect(buildSyntaxEdit(state.doc, tr.state.doc, tr.changes, tr.state.doc.toString())).toEqual(edit);
    expect(edit).toMatchObject({ startByte: 4, oldEndByte: 8, newEndByte: 11, startRow: 1, startCol: 1, oldEndRow: 2, oldEndCol: 2 });
  });
  it("no change gives no edit", () => {
    const doc = Text.of(["x"]);
    const state = EditorState.create({ doc });
    expect(buildSyntaxEdit(doc, doc, state.update({}).changes)).toBeNull();
  });
});

describe("the highlight field", () => {
  const marks = (state: EditorState) => {
    const out: string[] = [];
    state.field(nativeHighlightField).between(0, state.doc.length, (f, t, d) => void out.push(`${f}-${t}:${d.spec.class}`));
    return out;
  };
  const deco = (cls: string, from: number, to: number) => Decoration.mark({ class: cls }).range(from, to);
  it("a patch replaces only the marks touching its range, and marks follow edits", () => {
    let state = EditorState.create({ doc: "aaaa bbbb cccc dddd", extensions: [nativeHighlightField] });
    state = state.update({
      effects: setNativeHighlights.of(
        Decoration.set([deco("cm-ts-a", 0, 4), deco("cm-ts-b", 5, 9), deco("cm-ts-c", 10, 14), deco("cm-ts-d", 15, 19)]),
      ),
    }).state;
    state = state.update({
      effects: patchNativeHighlights.of({
        from: 9,
        to: 10,
        decorations: Decoration.set([deco("cm-ts-x", 0, 4), deco("cm-ts-y", 6, 12)]),
      }),
    }).state;
    expect(marks(state)).toEqual(["0-4:cm-ts-a", "6-12:cm-ts-y", "15-19:cm-ts-d"]);
    state = state.update({ changes: { from: 0, insert: "__" } }).state;
    expect(marks(state)).toEqual(["2-6:cm-ts-a", "8-14:cm-ts-y", "17-21:cm-ts-d"]);
  });
  // The native side's answers to a backspace at the end of a token (recorded): the shortened
  // token touches the empty changed range, so its mark is replaced, not dropped.
  it.each([
    [
      "x = foo",
      [[0, 1, "variable"], [2, 3, "operator"], [4, 7, "variable"]],
      [[4, 6, "variable"]],
      [6, 6],
      ["0-1:cm-ts-variable", "2-3:cm-ts-operator", "4-6:cm-ts-variable"],
    ],
    [
      '{"n": 2.5}',
      [[1, 4, "string.special.key"], [1, 4, "string"], [6, 9, "number"]],
      [[1, 4, "string.special.key"], [6, 8, "number"]],
      [8, 8],
      ["1-4:cm-ts-string", "1-4:cm-ts-string", "6-8:cm-ts-number"],
    ],
  ] as [string, [number, number, string][], [number, number, string][], [number, number], string[]][])(
    "a backspace at the end of a token in %s keeps its mark",
    (text, before, after, range, expected) => {
      const tokens = (list: [number, number, string][]) => list.map(([startByte, endByte, capture]) => ({ startByte, endByte, capture }));
      let state = EditorState.create({ doc: text, extensions: [nativeHighlightField] });
      state = state.update({ effects: setNativeHighlights.of(tokensToDecorations(tokens(before), text)) }).state;
      const end = range[0] + 1;
      state = state.update({ changes: { from: end - 1, to: end } }).state;
      const sent = state.doc.toString();
      const response: HighlightResponse = {
        supported: true,
        language: null,
        tokens: tokens(after),
        changedRange: { startByte: range[0], endByte: range[1] },
      };
      state = state.update({ effects: highlightEffect(response, sent, ChangeSet.empty(sent.length)) }).state;
      // Marks over one range may sit in another layer of the set, which lists them after.
      expect(marks(state).sort()).toEqual(expected);
    },
  );
  it("an answer for an older text is mapped onto the current one", () => {
    const sent = "let x = 1;";
    let state = EditorState.create({ doc: sent, extensions: [nativeHighlightField] });
    const typed = state.update({ changes: { from: 0, insert: "// c\n" } });
    state = typed.state;
    const response: HighlightResponse = {
      supported: true,
      language: "Rust",
      tokens: [{ startByte: 0, endByte: 3, capture: "keyword" }],
      changedRange: null,
    };
    state = state.update({ effects: highlightEffect(response, sent, typed.changes) }).state;
    expect(marks(state)).toEqual(["5-8:cm-ts-keyword"]);
  });
});

// The edit loop through the editor pane, with answers the test releases.
let rendered: Rendered | null = null;
type Release = (r: HighlightResponse) => void;
let edits: { args: Record<string, unknown>; release: Release }[] = [];
let fulls: { args: Record<string, unknown>; release: Release }[] = [];

installBridge();
beforeEach(() => {
  edits = [];
  fulls = [];
  bridge.on("apply_syntax_edit", (args) => new Promise((release) => edits.push({ args, release })));
  bridge.on("get_syntax_highlights", (args) => new Promise((release) => fulls.push({ args, release })));
});
afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

function answer(tokens: [number, number, string][], changedRange: [number, number] | null = null): HighlightResponse {
  return {
    supported: true,
    language: "Rust",
    tokens: tokens.map(([startByte, endByte, capture]) => ({ startByte, endByte, capture })),
    changedRange: changedRange && { startByte: changedRange[0], endByte: changedRange[1] },
  };
}

/** Requests leave after the frame that shows the edit. */
const nextFrame = () => act(() => new Promise<void>((r) => setTimeout(r, 50)));

function mount(props: Partial<EditorPaneProps>) {
  const handle = createRef<EditorPaneHandle>();
  let current: EditorPaneProps = {
    docId: "doc-1",
    content: "fn main() {}",
    mode: "code",
    languageName: "Rust",
    degraded: true,
    path: "/d/a.rs",
    windowLabel: "main",
    openDocIds: ["doc-1", "doc-2"],
    ...props,
  };
  rendered = render(<EditorPane ref={handle} {...current} />);
  const view = () => handle.current!.getView()!;
  return {
    handle,
    view,
    update(next: Partial<EditorPaneProps>) {
      current = { ...current, ...next };
      rendered!.rerender(<EditorPane ref={handle} {...current} />);
    },
    type: (from: number, insert: string) => act(() => view().dispatch({ changes: { from, insert }, userEvent: "input.type" })),
    marks() {
      const out: string[] = [];
      const state = view().state;
      state.field(nativeHighlightField).between(0, state.doc.length, (f, t, d) => void out.push(`${f}-${t}:${d.spec.class}`));
      return out;
    },
  };
}

describe("the edit loop", () => {
  it("a windowed Rust document is highlighted in full, then edit by edit with one request in flight", async () => {
    const p = mount({});
    expect(fulls.map((f) => f.args)).toEqual([{ path: "main:/d/a.rs", source: "fn main() {}" }]);
    await act(async () => {
      fulls[0].release(answer([[0, 2, "keyword"], [3, 7, "function"]]));
      await flush(1);
    });
    expect(p.marks()).toEqual(["0-2:cm-ts-keyword", "3-7:cm-ts-function"]);

    p.type(12, "\n");
    expect(edits).toHaveLength(0);
    await act(() => vi.waitFor(() => expect(edits).toHaveLength(1), { timeout: 30_000 }));
    expect(edits[0].args.edit).toMatchObject({ startByte: 12, oldEndByte: 12, newEndByte: 13, newEndRow: 1, newEndCol: 0 });
    for (const ch of "let x = 1;") p.type(p.view().state.doc.length, ch);
    expect(edits).toHaveLength(1);
    await act(async () => {
      edits[0].release(answer([], [12, 13]));
      await flush(1);
    });
    expect(edits).toHaveLength(2);
    expect(edits[1].args).toMatchObject({
      path: "main:/d/a.rs",
      newSource: "fn main() {}\nlet x = 1;",
      edit: { startByte: 13, oldEndByte: 13, newEndByte: 23, startRow: 1, startCol: 0, newEndRow: 1, newEndCol: 10 },
    });
    // While the second answer is out, a line is typed in front: its tokens still land on "let".
    p.type(0, "//\n");
    await act(async () => {
      edits[1].release(answer([[13, 16, "keyword"]], [13, 23]));
      await flush(1);
    });
    expect(p.marks()).toEqual(["3-5:cm-ts-keyword", "6-10:cm-ts-function", "16-19:cm-ts-keyword"]);
    expect(edits).toHaveLength(3);
    expect(edits[2].args.edit).toMatchObject({ startByte: 0, oldEndByte: 0, newEndByte: 3 });
  });

  it("an answer that comes after a switch to another tab is dropped", async () => {
    const p = mount({});
    await vi.waitFor(() => expect(fulls).toHaveLength(1), { timeout: 30_000 });
    await act(async () => {
      fulls[0].release(answer([]));
      await flush(1);
    });
    p.type(0, "x");
    await act(() => vi.waitFor(() => expect(edits).toHaveLength(1), { timeout: 30_000 }));
    p.update({ docId: "doc-2", content: "fn other() {}", path: "/d/b.rs" });
    expect(fulls[1].args).toEqual({ path: "main:/d/b.rs", source: "fn other() {}" });
    await act(async () => {
      edits[0].release(answer([[0, 1, "keyword"]], [0, 1]));
      await flush(1);
    });
    expect(p.marks()).toEqual([]);
    expect(edits).toHaveLength(1);
  });

  it.each([
    ["a windowed Go document", { languageName: "Go" }],
    ["a Rust document loaded whole", { degraded: false }],
    // A line too long to load whole, shown in part: its parse alone took gigabytes.
    ["a windowed JSON text of 16 MiB", { languageName: "JSON", path: "/d/min.json", content: "[" + "1,".repeat(8 * 1024 * 1024) }],
  ])("%s sends no native request", async (_name, props) => {
    const p = mount(props);
    p.type(0, "x");
    await nextFrame();
    expect(fulls).toHaveLength(0);
    expect(edits).toHaveLength(0);
  });

  it("lines added by paging are sent as an edit, and an unsupported answer clears the marks", async () => {
    const p = mount({});
    await vi.waitFor(() => expect(fulls).toHaveLength(1), { timeout: 30_000 });
    await act(async () => {
      fulls[0].release(answer([[0, 2, "keyword"]]));
      await flush(1);
    });
    act(() => void p.handle.current!.applyExternalChanges([{ from: 12, to: 12, insert: "\nfn b() {}" }]));
    await act(() => vi.waitFor(() => expect(edits).toHaveLength(1), { timeout: 30_000 }));
    expect(edits[0].args.edit).toMatchObject({ startByte: 12, newEndByte: 22, newEndRow: 1 });
    await act(async () => {
      edits[0].release({ supported: false, language: null, tokens: [], changedRange: null });
      await flush(1);
    });
    expect(p.marks()).toEqual([]);
  });

  it("two windows key the same file apart", () => {
    mount({ windowLabel: "window-2" });
    expect(fulls[0].args.path).toBe("window-2:/d/a.rs");
  });
});
