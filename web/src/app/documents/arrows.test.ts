import { describe, expect, it } from "vitest";
import { EditorSelection } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { cursorLineDown } from "@codemirror/commands";
import { bridge, flush, installBridge } from "../../testing/fakeBridge";
import { createFollowing } from "./follow";
import { baseline, editorOver, followedLog, lines, readReply, setup } from "./fixture";

installBridge();

/** The file line (0-based) the cursor is on. */
function cursorFileLine(view: EditorView, windowStart: number): number {
  return windowStart + view.state.doc.lineAt(view.state.selection.main.head).number - 1;
}

describe("the arrows while a log grows", () => {
  // Where the cursor stood, counted up from the window's last line, and where three presses of
  // Down right after two lines arrive leave it: on a line the status bar counts.
  const cases: [string, number, number][] = [
    ["on the last line", 0, 701],
    ["one line above it", 1, 701],
  ];
  for (const [where, above, expected] of cases) {
    it(`Down pressed three times ${where} right after two lines arrive reaches the new lines`, async () => {
      const { tabs, paging, id, log, view } = await followedLog(700);
      const last = view.state.doc.line(view.state.doc.lines - above);
      view.dispatch({ selection: EditorSelection.cursor(last.from) });
      expect(cursorFileLine(view, tabs.tab(id)!.windowStart)).toBe(699 - above);

      log.lines = lines(0, 702);
      const before = new Map([[id, tabs.tab(id)!.lineCount]]);
      // The index events of the appended part count the new lines; then the window reads them.
      tabs.updateTab(id, { lineCount: 702 });
      paging.followGrowth([id], before);
      for (let i = 0; i < 3; i++) {
        cursorLineDown(view);
        paging.onCursorLine(id, view.state.doc.lineAt(view.state.selection.main.head).number);
      }
      await flush();
      expect(tabs.tab(id)!.lineCount).toBe(702);
      expect(cursorFileLine(view, tabs.tab(id)!.windowStart)).toBe(expected);
    });
  }

  it("Down pressed three times on a whole log's last line right after two lines arrive reaches the newest", async () => {
    const text = lines(0, 700).join("\n") + "\n";
    const shown = editorOver(() => ctx.tabs.tab(ctx.tabs.activeId)!.content);
    const ctx = setup({ "/d/app.log": text.length }, "main", shown.editor);
    bridge.on("read_document", () => readReply(text));
    bridge.on("read_appended", () => ({
      text: "line 700\nline 701\n",
      sizeBytes: text.length + 18,
      baseline: { stamp: "v1", lossy: false },
      lossyDecode: false,
    }));
    const following = createFollowing({ tabs: ctx.tabs, editor: shown.editor, paging: ctx.paging });
    const stop = following.subscribe();
    await ctx.opening.openPath("/d/app.log");
    const id = ctx.tabs.activeId;
    const view = shown.show(id);
    // The cursor on the empty line after the last line break, where a followed log's newest line goes.
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length) });
    expect(ctx.tabs.tab(id)!.baseline).toEqual(baseline);

    const grown = bridge.emit("file-changed", { path: "/d/app.log" });
    for (let i = 0; i < 3; i++) cursorLineDown(view);
    await grown;
    await flush();
    expect(view.state.doc.lineAt(view.state.selection.main.head).number).toBe(703);
    stop();
  });
});
