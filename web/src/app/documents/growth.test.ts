import { describe, expect, it } from "vitest";
import { EditorSelection } from "@codemirror/state";
import { bridge, flush, installBridge } from "../../testing/fakeBridge";
import { windowLimits } from "../../paging";
import { followedLog, lines } from "./fixture";

installBridge();

describe("a followed log's growth", () => {
  // How many lines one round of the writer brought, and how many reads of lines the window may
  // make to take them in: the round's growth in one, however long, never the lines the window
  // would drop.
  const growths: [string, number][] = [
    ["two lines", 2],
    ["a round at 2,500 lines a second", 2_500],
    ["more lines than the window keeps", 3 * windowLimits.maxLines],
  ];
  for (const [what, grown] of growths) {
    it(`${what} reach the view at the end with one read`, async () => {
      const { tabs, paging, id, log, view } = await followedLog(5_000);
      view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length) });
      const before = new Map([[id, tabs.tab(id)!.lineCount]]);
      log.lines = lines(0, 5_000 + grown);
      tabs.updateTab(id, { lineCount: 5_000 + grown });
      const readsBefore = bridge.callsOf("get_line_range").length;
      await paging.followGrowth([id], before);
      await flush();

      expect(bridge.callsOf("get_line_range").length - readsBefore).toBe(1);
      const tab = tabs.tab(id)!;
      expect(tab.windowEnd).toBe(5_000 + grown);
      expect(tab.windowEnd - tab.windowStart).toBeLessThanOrEqual(windowLimits.maxLines);
      expect(tab.content.split("\n").at(-1)).toBe(`line ${5_000 + grown - 1}`);
      // The view goes on following: the cursor on the newest line.
      expect(view.state.doc.lineAt(view.state.selection.main.head).number).toBe(view.state.doc.lines);
      expect(tab.dirty).toBe(false);
    });
  }

  it("a window with edits that the growth outruns keeps them and reads on from its end", async () => {
    const { tabs, paging, id, log, view } = await followedLog(5_000);
    view.dispatch({ changes: { from: 0, insert: "edited " } });
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length) });
    tabs.updateTab(id, { content: view.state.doc.toString(), dirty: true });
    const before = new Map([[id, tabs.tab(id)!.lineCount]]);
    log.lines = lines(0, 5_000 + 2 * windowLimits.maxLines);
    tabs.updateTab(id, { lineCount: 5_000 + 2 * windowLimits.maxLines });
    await paging.followGrowth([id], before);
    await flush();
    const tab = tabs.tab(id)!;
    expect(tab.windowEnd).toBeGreaterThan(5_000);
    expect(view.state.doc.toString()).toContain("edited ");
  });
});
