// The documents modules wired as the App wires them, over the fake host of `installBridge` taught a
// few files by size: an open answers from the size, a read gives "text of <path>", a range
// "line <n>" lines.
import { bridge } from "../../testing/fakeBridge";
import { NotificationCenter } from "../../notify";
import { TabStore } from "../tabStore";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { expect } from "vitest";
import { dispatchExternalChanges, type EditorPaneHandle } from "../../editor";
import { createOpening, createPaging, createSaving, createSession } from ".";

export const baseline = { stamp: "10:20:30", lossy: false };

export function openReply(path: string, sizeBytes: number, extra: Record<string, unknown> = {}) {
  return {
    path,
    sizeBytes,
    encoding: "UTF-8",
    encodingId: "utf-8",
    hasBom: false,
    lineEnding: "LF",
    lineCount: null,
    language: "Plain Text",
    languageConfidence: 0.3,
    mode: "plaintext",
    degraded: sizeBytes > __QUORLIX_WHOLE_LOAD_LIMIT__,
    indexComplete: false,
    lossyDecode: false,
    baseline,
    ...extra,
  };
}

export function readReply(text: string, extra: Record<string, unknown> = {}) {
  return {
    text,
    encoding: "UTF-8",
    encodingId: "utf-8",
    hasBom: false,
    lineEnding: "LF",
    sizeBytes: text.length,
    lossyDecode: false,
    mixedLineEndings: false,
    baseline,
    ...extra,
  };
}

export function lines(start: number, end: number) {
  return Array.from({ length: end - start }, (_, i) => `line ${i + start}`);
}

export function setup(files: Record<string, number> = {}, label = "main", editor: () => EditorPaneHandle | null = () => null) {
  const tabs = new TabStore(() => ({ wrapDefault: true, rulerDefault: false }));
  const notify = new NotificationCenter();
  const deps = { tabs, notify, editor };
  const opening = createOpening(deps);
  const saving = createSaving({ ...deps, reloadWindow: (id) => paging.reopenWindow(id) });
  const paging = createPaging({ ...deps, savingWindow: saving.savingWindow });
  const session = createSession({ tabs, notify, label: () => label, openPath: opening.openPath });
  bridge.on("open_file", ({ path }) => {
    const size = files[path as string];
    if (size === undefined) throw `No such file or directory (os error 2)`;
    return openReply(path as string, size);
  });
  bridge.on("read_document", ({ path }) => readReply(`text of ${path}`));
  bridge.on("get_line_range", ({ startLine, endLine }) => ({
    startLine,
    endLine,
    lines: Array.from({ length: (endLine as number) - (startLine as number) }, (_, i) => `line ${i + (startLine as number)}`),
  }));
  bridge.on("release_document", () => null);
  return { tabs, notify, opening, saving, paging, session };
}

// A huge log's window at the file's end, shown by an editor, while its writer appends.
export async function followedLog(count: number) {
  const shown = editorOver(() => ctx.tabs.tab(ctx.tabs.activeId)!.content);
  const ctx = setup({ "/d/app.log": 70_000_000 }, "main", shown.editor);
  const log = { lines: lines(0, count) };
  bridge.on("get_line_range", ({ startLine, endLine }) => ({
    startLine,
    endLine,
    lines: log.lines.slice(startLine as number, endLine as number),
  }));
  await ctx.opening.openPath("/d/app.log");
  const id = ctx.tabs.activeId;
  ctx.tabs.updateTab(id, { lineCount: count });
  const view = shown.show(id);
  expect(await ctx.paging.locateFileLine(count - 1)).not.toBeNull();
  return { ...ctx, id, log, view };
}

/** An editor handle over a view the test makes once the tab is open. */
export function editorOver(doc: () => string) {
  let view: EditorView | null = null;
  let id = "";
  const handle = {
    displayedDocId: () => id,
    getView: () => view,
    applyExternalChanges: (changes) => {
      dispatchExternalChanges(view!, changes, { keepPlace: true });
      return view!.state.doc.toString();
    },
  } as Partial<EditorPaneHandle> as EditorPaneHandle;
  return {
    editor: () => (view ? handle : null),
    show(tabId: string): EditorView {
      id = tabId;
      view = new EditorView({ state: EditorState.create({ doc: doc() }), parent: document.body });
      return view;
    },
  };
}
