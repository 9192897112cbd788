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

  it("a line shown in part ends the window: nothing is fetched past it, and a save carries its shown bytes", async () => {
    const long = "x".repeat(50);
    const { tabs, notify, paging, saving, opening } = setup({ "/d/huge.log": 70_000_000 });
    bridge.on("get_line_range", ({ startLine }) => ({ startLine, endLine: (startLine as number) + 1, lines: [long], lastLineShownBytes: 50 }));
    await opening.openPath("/d/huge.log");
    const id = tabs.activeId;
    expect(tabs.tab(id)).toMatchObject({ windowStart: 0, windowEnd: 1, windowLastLineShownBytes: 50 });
    expect(notify.getSnapshot().toasts.at(-1)!.message).toBe(
      "Line 1 is too long to load whole: only its first 50 B are shown. Edits to them are saved in place, and the rest of the line stays as it is on disk.",
    );
    paging.onViewportLines(id, 0, 1, 1);
    await flush();
    expect(bridge.callsOf("get_line_range")).toHaveLength(1);
    // With edits, Go to Line past it is not fetched onto it either.
    tabs.updateTab(id, { content: "X" + long, dirty: true });
    await expect(paging.resolveFileLine(5)).resolves.toBeNull();
    expect(bridge.callsOf("get_line_range")).toHaveLength(1);

    bridge.on("save_file", () => ({
      encoding: "UTF-8",
      encodingId: "utf-8",
      hasBom: false,
      lineEnding: "LF",
      sizeBytes: 1,
      window: { regionLines: ["X" + long], lineCount: 1, indexComplete: true, lastLineShownBytes: 51 },
      baseline,
    }));
    await expect(saving.saveTab(id)).resolves.toBe(true);
    expect(bridge.callsOf("save_file")[0].window).toEqual({ startLine: 0, endLine: 1, expectedLines: [long], lastLineShownBytes: 50 });
    expect(tabs.tab(id)).toMatchObject({ windowOriginal: ["X" + long], windowLastLineShownBytes: 51, dirty: false });
  });

  it("lines fetched before the window that stop short of it are not placed there", async () => {
    const { tabs, paging, id } = await openHuge(100_000);
    tabs.updateTab(id, { windowStart: 2000, windowEnd: 2500, windowOriginal: lines(2000, 2500), content: lines(2000, 2500).join("\n") });
    // A line too long for one read lies between: the reply ends after its start.
    bridge.on("get_line_range", ({ startLine }) => ({ startLine, endLine: (startLine as number) + 1, lines: ["y"], lastLineShownBytes: 1 }));
    paging.onViewportLines(id, 10, 60, 500);
    await flush();
    expect(tabs.tab(id)).toMatchObject({ windowStart: 2000, windowLastLineShownBytes: null });
    expect(tabs.tab(id)!.content.startsWith("line 2000")).toBe(true);
  });
});
