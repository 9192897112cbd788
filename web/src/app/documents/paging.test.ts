import { describe, expect, it } from "vitest";
import { bridge, flush, installBridge } from "../../testing/fakeBridge";
import { applyIndexEvent } from "../indexEvents";
import { baseline, lines, openReply, readReply, setup } from "./fixture";

installBridge();

describe("paging a huge file", () => {
  async function openHuge(lineCount: number | null = null) {
    const ctx = setup({ "/d/huge.log": 70_000_000 });
    await ctx.opening.openPath("/d/huge.log");
    const id = ctx.tabs.activeId;
    if (lineCount !== null) ctx.tabs.updateTab(id, { lineCount });
    return { ...ctx, id };
  }

  /** A huge log of `count` lines read as `log.lines` holds them at each read, which a test rewrites as a writer would. */
  async function openLog(count: number, last: string) {
    const ctx = await openHuge(count);
    const log = { lines: [...lines(0, count - 1), last] };
    bridge.on("get_line_range", ({ startLine, endLine }) => ({
      startLine,
      endLine,
      lines: log.lines.slice(startLine as number, endLine as number),
    }));
    return { ...ctx, log };
  }

  it("a viewport near the window's end fetches the next chunk and merges it", async () => {
    const { tabs, paging, id } = await openHuge(100_000);
    paging.onViewportLines(id, 400, 460, 500);
    await flush();
    // The window's last line is read again with them: the file may have held it unfinished.
    expect(bridge.callsOf("get_line_range").slice(1)).toEqual([{ path: "/d/huge.log", startLine: 499, endLine: 1500 }]);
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

  it("Go to Line past a line shown in part, with edits, says why; unedited, it goes there", async () => {
    // A log with one line too long to load whole (line 3), and lines after it: a window that
    // holds it ends with it, and an edited window cannot grow past it without a save.
    const long = "x".repeat(50);
    const serve = (lines0: (n: number) => string, cut: number) =>
      bridge.on("get_line_range", ({ startLine, endLine }) => {
        const start = startLine as number;
        const end = Math.min(endLine as number, 100_000);
        if (start <= cut && cut < end)
          return { startLine: start, endLine: cut + 1, lines: [...lines(start, cut), lines0(cut)], lastLineShownBytes: 50 };
        return { startLine: start, endLine: end, lines: lines(start, end) };
      });
    const cases = [
      { name: "past it, edited", window: null, cut: 2, target: 10, edited: true, said: "Line 11 lies beyond line 3" },
      { name: "before it, edited", window: { start: 2_000, end: 2_500 }, cut: 1_900, target: 10, edited: true, said: "Line 11 lies beyond line 1,901" },
      { name: "past it, unedited", window: null, cut: 2, target: 10, edited: false, said: null },
    ];
    for (const c of cases) {
      const ctx = setup({ "/d/huge.log": 70_000_000 });
      serve(() => long, c.cut);
      await ctx.opening.openPath("/d/huge.log");
      const id = ctx.tabs.activeId;
      ctx.tabs.updateTab(id, { lineCount: 100_000 });
      if (c.window) {
        const held = lines(c.window.start, c.window.end);
        ctx.tabs.updateTab(id, { windowStart: c.window.start, windowEnd: c.window.end, windowOriginal: held, content: held.join("\n") });
      } else {
        expect(ctx.tabs.tab(id), c.name).toMatchObject({ windowStart: 0, windowEnd: 3, windowLastLineShownBytes: 50 });
      }
      if (c.edited) ctx.tabs.updateTab(id, { content: "X" + ctx.tabs.tab(id)!.content, dirty: true });
      const toasts = ctx.notify.getSnapshot().toasts.length;
      const found = await ctx.paging.resolveFileLine(c.target);
      const said = ctx.notify.getSnapshot().toasts.slice(toasts).map((t) => t.message);
      if (c.said === null) {
        expect(found, c.name).toEqual({ line: c.target - ctx.tabs.tab(id)!.windowStart, fetched: true });
        expect(said, c.name).toEqual([]);
        continue;
      }
      expect(found, c.name).toBeNull();
      expect(said, c.name).toEqual([
        `${c.said}, which is too long to load whole, and this large file has unsaved changes. Save first, then go to the line.`,
      ]);
      // Nothing of the window changed: the edits and the line shown in part stay as they were.
      expect(ctx.tabs.tab(id)!.content.startsWith("X"), c.name).toBe(true);
    }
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

  it("a last line read half-written is shown whole once the file grows, with the new lines after it", async () => {
    // The log's tail as the writer leaves it: a half line, then the rest and two more lines.
    const { tabs, paging, id, log } = await openLog(700, "a=699 svc=orders wo");
    await paging.resolveFileLine(699);
    const shown = tabs.tab(id)!;
    paging.onViewportLines(id, 200, shown.windowEnd - shown.windowStart, shown.windowEnd - shown.windowStart);
    await flush();
    expect(tabs.tab(id)!.content.endsWith("\nline 698\na=699 svc=orders wo")).toBe(true);

    log.lines = [...lines(0, 699), "a=699 svc=orders worker=3 done", "a=700 next", "a=701 last"];
    tabs.updateTab(id, { lineCount: 702 });
    paging.followGrowth([id]);
    await flush();
    expect(tabs.tab(id)!.content.split("\n").slice(-4)).toEqual(["line 698", ...log.lines.slice(699)]);
    expect(tabs.tab(id)!.windowOriginal!.slice(-3)).toEqual(log.lines.slice(699));

    // Finished with no line break yet: the count stays, and only the line is read again.
    log.lines = [...log.lines.slice(0, 701), "a=701 last and more"];
    paging.followGrowth([id]);
    await flush();
    expect(tabs.tab(id)!.content.split("\n").at(-1)).toBe("a=701 last and more");
    expect(tabs.tab(id)!.dirty).toBe(false);
  });

  // Ctrl+End left the window at a half line; the writer finished it. Whatever the user does next
  // to look at it reads it again, before any event of the growth has come.
  const looks: [string, (c: { paging: ReturnType<typeof setup>["paging"]; id: string; shown: number }) => Promise<unknown> | void][] = [
    ["Go to Line", ({ paging }) => paging.locateFileLine(699)],
    ["Find's jump to a line found on disk", ({ paging }) => paging.locateFileLine(699, true)],
    ["the arrows onto it", ({ paging, id, shown }) => paging.onCursorLine(id, shown)],
    ["Page Down to it", ({ paging, id, shown }) => paging.onViewportLines(id, shown - 40, shown, shown)],
  ];
  for (const [gesture, look] of looks) {
    it(`a last line read half-written is read again by ${gesture} once the file holds its end`, async () => {
      const { tabs, paging, id, log } = await openLog(700, "a=699 svc=orders user=日本 wo");
      await paging.locateFileLine(699);
      expect(tabs.tab(id)!.content.split("\n").at(-1)).toBe("a=699 svc=orders user=日本 wo");
      log.lines = [...lines(0, 699), "a=699 svc=orders user=日本 worker=3 done", "a=700 next"];
      const t = tabs.tab(id)!;
      for (let i = 0; i < 2; i++) {
        await look({ paging, id, shown: t.windowEnd - t.windowStart });
        await flush();
      }
      expect(tabs.tab(id)!.content.split("\n").at(-1)).toBe("a=699 svc=orders user=日本 worker=3 done");
      expect(tabs.tab(id)!.dirty).toBe(false);
    });
  }

  it("a whole log grown past the whole-load limit reloads as a window at the nearest line", async () => {
    const ctx = setup({ "/d/app.log": 4_700_000 });
    bridge.on("read_document", () => readReply(lines(0, 30_000).join("\n") + "\n"));
    await ctx.opening.openPath("/d/app.log");
    const id = ctx.tabs.activeId;
    ctx.tabs.updateTab(id, { cursorLine: 5_000, cursorColumn: 3 });
    const size = __QUORLIX_WHOLE_LOAD_LIMIT__ + 8_000_000;
    bridge.on("open_file", ({ path }) => openReply(path as string, size, { lineCount: 700_000, indexComplete: true }));
    bridge.on("read_document", () => {
      throw `file too large to load whole: ${size} bytes exceeds the ${__QUORLIX_WHOLE_LOAD_LIMIT__}-byte full-load limit`;
    });
    await ctx.saving.reloadTab(id);
    await flush();
    const tab = ctx.tabs.tab(id)!;
    expect(ctx.notify.getSnapshot().toasts).toEqual([]);
    expect(tab).toMatchObject({ degraded: true, lineCount: 700_000, sizeBytes: size, diskNotice: null });
    expect(tab.windowStart).toBeLessThanOrEqual(4_999);
    expect(tab.windowEnd).toBeGreaterThan(4_999);
    expect(tab.windowOriginal![4_999 - tab.windowStart]).toBe("line 4999");
    expect(tab.content.split("\n")).toHaveLength(tab.windowEnd - tab.windowStart);
  });

  it("a jump whose window a loader step moved meanwhile is made again on the window as it is", async () => {
    // Ctrl+End in a log that grows: the jump's lines come back after the loader took in new ones.
    const { tabs, paging, id } = await openHuge(100_000);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let held = false;
    bridge.on("get_line_range", async ({ startLine, endLine }) => {
      if (!held && (startLine as number) > 50_000) {
        held = true;
        await gate;
      }
      return { startLine, endLine, lines: lines(startLine as number, endLine as number) };
    });
    const jump = paging.resolveFileLine(99_999);
    await flush();
    paging.onViewportLines(id, 400, 460, 500);
    await flush();
    expect(tabs.tab(id)).toMatchObject({ windowStart: 0, windowEnd: 1500 });
    release();
    const found = await jump;
    const tab = tabs.tab(id)!;
    expect(tab.windowStart).toBeLessThanOrEqual(99_999);
    expect(tab.windowEnd).toBe(100_000);
    expect(found).toEqual({ line: 99_999 - tab.windowStart, fetched: true });
  });

  it("a line a search found past the count the tab knows is brought in once the count reaches it", async () => {
    // A growing log: the search read the file as it is, the index events of its new lines come after.
    const { tabs, paging, id } = await openHuge(100_000);
    const located = paging.locateFileLine(100_049, true);
    await flush();
    expect(tabs.tab(id)).toMatchObject({ windowStart: 0, windowEnd: 500 });
    tabs.updateTab(id, { lineCount: 100_100 });
    const line = await located;
    const tab = tabs.tab(id)!;
    expect(tab.windowEnd).toBeGreaterThan(100_049);
    expect(line).toBe(100_049 - tab.windowStart);
    expect(tab.windowOriginal![line!]).toBe("line 100049");
  });

  it("a far jump lands though a loader step moves the window during each of its fetches", async () => {
    // A log written to several times a second: every jump's fetch takes longer than the next step.
    const { tabs, paging, id } = await openHuge(100_000);
    bridge.on("get_line_range", async ({ startLine, endLine }) => {
      if ((startLine as number) > 50_000) {
        const t = tabs.tab(id)!;
        const shown = t.windowEnd - t.windowStart;
        paging.onViewportLines(id, shown - 60, shown, shown);
        await flush();
      }
      return { startLine, endLine, lines: lines(startLine as number, endLine as number) };
    });
    const found = await paging.resolveFileLine(99_999);
    const tab = tabs.tab(id)!;
    expect(tab.windowEnd).toBe(100_000);
    expect(found).toEqual({ line: 99_999 - tab.windowStart, fetched: true });
    expect(tab.windowOriginal![found!.line]).toBe("line 99999");
  });
});

// A Reload from each state a tab can be in: a window (a log followed, rotated into a new file of
// any size, or rewritten) and a whole text (still small, or grown past the whole-load limit). A tab
// that followed its log as a window goes on following it; a whole text holds its own lines and
// shows no index; a window's index shows only while one for its version runs.
describe("a Reload from each state", () => {
  const path = "/d/svc.log";
  const huge = __QUORLIX_WHOLE_LOAD_LIMIT__ + 6_000_000;
  interface Row {
    name: string;
    /** The size when first opened, and whether the open's index was complete. */
    before: number;
    /** The file after the change: its size and lines, and whether an open indexes it at once. */
    after: { size: number; lines: number; complete: boolean };
    degraded: boolean;
  }
  const rows: Row[] = [
    { name: "a window rotated into a short log still being written", before: huge, after: { size: 700_000, lines: 5_000, complete: false }, degraded: true },
    { name: "a window rotated into a log that fits its first window", before: huge, after: { size: 4_000, lines: 100, complete: true }, degraded: true },
    { name: "a window rewritten as another large file", before: huge, after: { size: huge + 1, lines: 800_000, complete: false }, degraded: true },
    { name: "a whole text grown past the whole-load limit", before: 4_700_000, after: { size: huge, lines: 700_000, complete: false }, degraded: true },
    { name: "a whole text rewritten, still small", before: 4_700_000, after: { size: 900_000, lines: 6_000, complete: false }, degraded: false },
  ];

  for (const row of rows) {
    it(row.name, async () => {
      let disk = lines(0, 30_000).map((l) => `old ${l}`);
      let stamp = "old:1";
      const ctx = setup({ [path]: row.before });
      const { tabs, saving, paging } = ctx;
      const onDisk = () => ({ stamp, lossy: false });
      bridge.on("get_line_range", ({ startLine, endLine }) => ({
        startLine,
        endLine,
        lines: disk.slice(startLine as number, endLine as number),
      }));
      bridge.on("read_document", () => {
        if (stamp !== "old:1" && row.after.size > __QUORLIX_WHOLE_LOAD_LIMIT__)
          throw `file too large to load whole: ${row.after.size} bytes exceeds the ${__QUORLIX_WHOLE_LOAD_LIMIT__}-byte full-load limit`;
        // Read a moment after the open: a log still being written is a version further on.
        return readReply(disk.join("\n") + "\n", { baseline: { stamp: `${stamp}+read`, lossy: false } });
      });
      bridge.on("open_file", () => openReply(path, row.before, { baseline: onDisk() }));
      await ctx.opening.openPath(path);
      const id = tabs.activeId;
      // A whole text read a moment after its open holds no index of the open's version.
      if (!tabs.tab(id)!.degraded) expect(tabs.tab(id)!.indexingPercent).toBeNull();
      tabs.updateTab(id, { cursorLine: tabs.tab(id)!.degraded ? 400 : 20_000, lineCount: 30_000, indexingPercent: null });

      // The change, and the notice's Reload.
      disk = lines(0, row.after.lines).map((l) => `new ${l}`);
      stamp = "new:1";
      const { size, lines: count, complete } = row.after;
      bridge.on("open_file", () =>
        openReply(path, size, {
          degraded: size > __QUORLIX_WHOLE_LOAD_LIMIT__,
          lineCount: complete ? count : null,
          indexComplete: complete,
          baseline: onDisk(),
        }),
      );
      const releasesBefore = bridge.callsOf("release_document").length;
      await saving.reloadTab(id);
      await flush();
      const tab = tabs.tab(id)!;
      expect(ctx.notify.getSnapshot().toasts).toEqual([]);
      expect(tab.degraded).toBe(row.degraded);
      expect(tab.dirty).toBe(false);
      if (!row.degraded) {
        // Whole: its text is all it holds, and an event of the open's index changes nothing.
        expect(tab.indexingPercent).toBeNull();
        expect(tab.content.split("\n")[5_999]).toBe("new line 5999");
        applyIndexEvent(tabs, path, { baseline: { stamp: "old:1", lossy: false } }, { indexingPercent: 12 });
        expect(tabs.tab(id)!.indexingPercent).toBeNull();
        return;
      }
      // Still registered, and the status bar tells the new version's index until it is done.
      expect(bridge.callsOf("release_document")).toHaveLength(releasesBefore);
      expect(tab.baseline?.stamp).toBe("new:1");
      expect(tab.indexingPercent).toBe(complete ? null : 0);
      expect(tab.windowOriginal![0]).toBe(`new line ${tab.windowStart}`);
      // The old version's index, superseded, no longer speaks for the tab.
      applyIndexEvent(tabs, path, { baseline: { stamp: "old:1", lossy: false } }, { indexingPercent: 40 });
      expect(tabs.tab(id)!.indexingPercent).toBe(complete ? null : 0);
      applyIndexEvent(tabs, path, { baseline: { stamp: "new:1", lossy: false } }, { indexingPercent: null, lineCount: count });
      expect(tabs.tab(id)).toMatchObject({ indexingPercent: null, lineCount: count });

      // The writer goes on: its lines are taken in as before the change, and reached.
      disk = lines(0, count + 300).map((l) => `new ${l}`);
      const grown = { stamp: "new:2", lossy: false, chain: "new:1" };
      expect(applyIndexEvent(tabs, path, { grownFrom: "new:1", baseline: grown, sizeBytes: size + 9_000 }, { indexingPercent: null, lineCount: count + 300 })).toEqual([id]);
      paging.followGrowth([id]);
      const at = await paging.locateFileLine(count + 299);
      const now = tabs.tab(id)!;
      expect(now).toMatchObject({ sizeBytes: size + 9_000, lineCount: count + 300, indexingPercent: null });
      expect(now.windowOriginal![at!]).toBe(`new line ${count + 299}`);

      // The next rotation: the next read says so, once.
      bridge.on("get_line_range", () => {
        throw `${path} was changed by another program while it was open; reopen it to see the current contents`;
      });
      await paging.locateFileLine(0);
      expect(tabs.tab(id)!.diskNotice).toBe("“svc.log” changed on disk since this tab read it.");
    });
  }
});
