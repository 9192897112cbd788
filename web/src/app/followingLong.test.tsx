// A window following a log for a long time, through many growths and rotations each answered with
// Reload: what the page holds stays what it shows. Growth is never an edit to undo (an undo
// history holds every change it could undo), and no subscription or editor is left over from a
// Reload. (The test's DOM has no layout, so its editor shows every line and the window is not
// trimmed to its limit here: the follow benchmark's long run watches the real one.)
import { afterEach, describe, expect, it } from "vitest";
import { redoDepth, undo, undoDepth } from "@codemirror/commands";
import { mountApp, unmountApp } from "../testing/appUi";
import { bridge, createAppBridge, installBridge } from "../testing/fakeBridge";
import { act } from "../testing/render";
import { openReply } from "./documents/fixture";

installBridge(createAppBridge);
afterEach(unmountApp);

const path = "/var/log/app.log";
const huge = 100 * 1024 * 1024;
const changed = `${path} was changed by another program while it was open; open it again`;
const stamp = (file: number, growth: number) => ({ stamp: `${file}:${growth}.0:7`, lossy: false });

/** The log on disk: which file of the rotations, how many growths it had, and its lines. */
interface Log {
  file: number;
  growth: number;
  count: number;
}

function serve(log: Log) {
  bridge.on("get_line_range", ({ startLine, endLine }) => {
    const start = startLine as number;
    const end = Math.min(endLine as number, log.count);
    const lines = Array.from({ length: Math.max(0, end - start) }, (_, i) => `file ${log.file} line ${start + i}`);
    return { startLine: start, endLine: end, lines };
  });
  bridge.on("open_file", () => openReply(path, huge, { lineCount: log.count, indexComplete: true, baseline: stamp(log.file, log.growth) }));
  bridge.on("release_document", () => null);
}

describe("a window followed through many growths and Reloads", { timeout: 120_000 }, () => {
  const rows = [
    { name: "growths alone", rotations: 0, growths: 12, lines: 150 },
    { name: "a Reload after every few growths", rotations: 4, growths: 3, lines: 400 },
  ];

  it.each(rows)("$name: no undo step, the view at the newest line, nothing left over", async (row) => {
    const log: Log = { file: 1, growth: 0, count: 1_500 };
    serve(log);
    const ui = await mountApp();
    const emit = async (event: string, payload: unknown) => {
      await ui.emit(event, payload);
      await ui.settle();
    };
    await emit("open-files", [{ kind: "file", path }]);
    await ui.key("End");
    const subscriptions = bridge.callbacks.size;

    const checkFollowing = (when: string) => {
      const state = ui.view().state;
      expect(state.doc.lineAt(state.selection.main.head).text, when).toBe(`file ${log.file} line ${log.count - 1}`);
      expect(undoDepth(state) + redoDepth(state), when).toBe(0);
      expect(ui.qa(".cm-editor"), when).toHaveLength(1);
      expect(bridge.callbacks.size, when).toBe(subscriptions);
    };

    for (let rotation = 0; rotation <= row.rotations; rotation++) {
      if (rotation > 0) {
        await emit("file-changed", { path, error: changed });
        expect(ui.qa(".quorlix-disk-notice")).toHaveLength(1);
        Object.assign(log, { file: log.file + 1, growth: 0, count: 200 });
        await ui.click(ui.qa(".quorlix-disk-notice button").find((b) => b.textContent === "Reload"));
        expect(ui.qa(".quorlix-disk-notice")).toHaveLength(0);
        checkFollowing(`after Reload ${rotation}`);
      }
      for (let g = 0; g < row.growths; g++) {
        const from = stamp(log.file, log.growth);
        log.growth += 1;
        log.count += row.lines;
        await emit("line-index-complete", { path, lineCount: log.count, sizeBytes: huge, baseline: stamp(log.file, log.growth), grownFrom: from.stamp });
        checkFollowing(`after growth ${g + 1} of file ${log.file}`);
      }
    }

    // Ctrl+Z takes nothing away from what the file holds.
    const text = ui.view().state.doc.toString();
    await act(async () => void undo(ui.view()));
    expect(ui.view().state.doc.toString()).toBe(text);
  });
});
