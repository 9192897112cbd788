// The documents modules wired as the App wires them, over the fake host of `installBridge` taught a
// few files by size: an open answers from the size, a read gives "text of <path>", a range
// "line <n>" lines.
import { bridge } from "../../testing/fakeBridge";
import { NotificationCenter } from "../../notify";
import { TabStore } from "../tabStore";
import type { EditorPaneHandle } from "../../editor";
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
