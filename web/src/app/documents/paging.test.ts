import { describe, expect, it } from "vitest";
import { bridge, flush, installBridge } from "../../testing/fakeBridge";
import { baseline, lines, setup } from "./fixture";

installBridge();

describe("paging a huge file", () => {
  async function openHuge(lineCount: number | null = null) {
    const ctx = setup({ "/d/huge.log": 70_000_000 });
    await ctx.opening.openPath("/d/huge.log");
    const id = ctx.tabs.activeId;
    if (lineCount !== null) ctx.tabs.updateTab(id, { lineCount });
    return { ...ctx, id };
  }

  it("a viewport near the window's end fetches the next chunk and merges it", async () => {
    const { tabs, paging, id } = await openHuge(100_000);
    paging.onViewportLines(id, 400, 460, 500);
    await flush();
    expect(bridge.callsOf("get_line_range").slice(1)).toEqual([{ path: "/d/huge.log", startLine: 500, endLine: 1500 }]);
    expect(tabs.tab(id)).toMatchObject({ windowStart: 0, windowEnd: 1500 });
    expect(tabs.tab(id)!.content.split("\n")).toHaveLength(1500);
    expect(tabs.tab(id)!.dirty).toBe(false);
  });

  it("a step that completes after a windowed save is dropped", async () => {
    const { tabs, paging, saving, id } = await openHuge(100_000);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    bridge.on("get_line_range", async ({ startLine, endLine }) => {
      await gate;
      return { startLine, endLine, lines: lines(startLine as number, endLine as number) };
    });
    bridge.on("save_file", () => ({
      encoding: "UTF-8",
      encodingId: "utf-8",
      hasBom: false,
      lineEnding: "LF",
      sizeBytes: 1,
      window: { regionLines: lines(0, 500), lineCount: 100_000, indexComplete: true },
      baseline,
    }));
    paging.onViewportLines(id, 400, 460, 500);
    await saving.saveTab(id);
    release();
    await flush();
    expect(tabs.tab(id)).toMatchObject({ windowStart: 0, windowEnd: 500, fileGeneration: 1 });
  });

  it("with edits, a jump of exactly 20,000 lines is fetched and one more is refused", async () => {
    const { tabs, notify, paging, id } = await openHuge(1_000_000);
    tabs.updateTab(id, { content: "edited\n" + tabs.tab(id)!.content, dirty: true });
    await expect(paging.resolveFileLine(500 + 20_000)).resolves.toBeNull();
    expect(notify.getSnapshot().toasts.at(-1)!.message).toBe(
      `Line ${new Intl.NumberFormat().format(20_501)} is far outside the loaded part of this large file, which has unsaved changes. Save first, then go to the line.`,
    );
    const found = await paging.resolveFileLine(500 + 19_999);
    expect(bridge.callsOf("get_line_range").at(-1)).toEqual({ path: "/d/huge.log", startLine: 500, endLine: 20_749 });
    expect(found).toEqual({ line: 20_500, fetched: true });
    expect(tabs.tab(id)!.content.startsWith("edited\nline 0")).toBe(true);
  });
});
