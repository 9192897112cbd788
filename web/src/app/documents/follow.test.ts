import { describe, expect, it } from "vitest";
import { bridge, flush, installBridge } from "../../testing/fakeBridge";
import { createFollowing } from "./follow";
import { baseline, openReply, readReply, setup } from "./fixture";

installBridge();

const changed = "/d/app.log was changed by another program while it was open; open it again";

describe("following a tab's file with nothing pressed", () => {
  async function openWhole(text: string, read: Record<string, unknown> = {}) {
    const ctx = setup({ "/d/app.log": text.length });
    bridge.on("read_document", () => readReply(text, read));
    const following = createFollowing({ tabs: ctx.tabs, editor: () => null, paging: ctx.paging });
    const stop = following.subscribe();
    await ctx.opening.openPath("/d/app.log");
    await flush();
    return { ...ctx, id: ctx.tabs.activeId, stop };
  }

  /** The native side's appends, one reply per read: text, or a failure. */
  function appends(...replies: (string | Error | { text: string; otherLineEndings: string })[]) {
    let size = 100;
    let n = 0;
    bridge.on("read_appended", () => {
      const next = replies[n++] ?? "";
      if (next instanceof Error) throw next.message;
      const { text, ...others } = typeof next === "string" ? { text: next } : next;
      size += text.length;
      return { text, sizeBytes: size, baseline: { stamp: `v${n}`, lossy: false }, lossyDecode: n === 2, ...others };
    });
  }

  it("a whole text takes in what was appended, as often as the file grows, and keeps the version it then holds", async () => {
    const { tabs, id } = await openWhole("one\ntwo\n");
    appends("three\n", "four\nfive\n");
    for (const _ of [1, 2]) await bridge.emit("file-changed", { path: "/d/app.log" });
    expect(bridge.callsOf("read_appended")).toEqual([
      { path: "/d/app.log", baseline: baseline.stamp, encoding: "utf-8", lineEnding: "LF" },
      { path: "/d/app.log", baseline: "v1", encoding: "utf-8", lineEnding: "LF" },
    ]);
    // The version each read made, its size, and the lines it counts; a lossy append stays so.
    expect(tabs.tab(id)).toMatchObject({
      content: "one\ntwo\nthree\nfour\nfive\n",
      windowEnd: 6,
      sizeBytes: 100 + 16,
      baseline: { stamp: "v2", lossy: true },
      dirty: false,
      diskNotice: null,
    });
  });

  it("appended lines unlike the text's own breaks are named with the text, after those it was read with", async () => {
    // A CRLF file read with one LF line, then written to by a logger of LF lines, CRLF ones between.
    const { tabs, id } = await openWhole("a\nb\nc\n", { lineEnding: "CRLF", mixedLineEndings: true, otherLineEndings: "1L" });
    appends({ text: "d\ne\n", otherLineEndings: "0,2L" }, "f\ng\n", { text: "h\ni\n", otherLineEndings: "1R" });
    const seen: (string | undefined)[] = [];
    for (const _ of [1, 2, 3]) {
      await bridge.emit("file-changed", { path: "/d/app.log" });
      const tab = tabs.tab(id)!;
      expect(tab.otherLineEndings?.text).toBe(tab.content);
      seen.push(tab.otherLineEndings?.runs);
    }
    expect(bridge.callsOf("read_appended")[0]).toMatchObject({ lineEnding: "CRLF" });
    // LF breaks after b, d and e; a CR after i.
    expect(seen).toEqual(["1L1,2L", "1L1,2L", "1L1,2L3R"]);
  });

  it("a text of one ending becomes mixed when another is appended; one that stays one ending names none", async () => {
    const { tabs, id } = await openWhole("a\nb\n", { lineEnding: "CRLF" });
    appends("c\n", { text: "d\n", otherLineEndings: "0L" });
    await bridge.emit("file-changed", { path: "/d/app.log" });
    expect(tabs.tab(id)!.otherLineEndings).toBeNull();
    await bridge.emit("file-changed", { path: "/d/app.log" });
    expect(tabs.tab(id)!.otherLineEndings).toEqual({ text: "a\nb\nc\nd\n", runs: "3L" });
  });

  it("unsaved edits keep their text and the version they were made on; a rotation still gives its notice", async () => {
    const { tabs, id } = await openWhole("one\n");
    tabs.updateTab(id, { content: "one edited\n", dirty: true });
    appends("two\n", new Error(changed));
    await bridge.emit("file-changed", { path: "/d/app.log" });
    expect(tabs.tab(id)).toMatchObject({ content: "one edited\n", baseline, diskNotice: null });
    await bridge.emit("file-changed", { path: "/d/app.log" });
    expect(tabs.tab(id)!.diskNotice).toBe("“app.log” changed on disk since this tab read it.");
    // Once shown, the notice is not read for again.
    await bridge.emit("file-changed", { path: "/d/app.log" });
    expect(bridge.callsOf("read_appended")).toHaveLength(2);
  });

  it("a name that leads nowhere yet is no change; other files' changes read nothing", async () => {
    const { tabs, id } = await openWhole("one\n");
    appends(new Error("No such file or directory (os error 2)"));
    await bridge.emit("file-changed", { path: "/d/app.log" });
    await bridge.emit("file-changed", { path: "/d/other.log" });
    expect(tabs.tab(id)).toMatchObject({ content: "one\n", diskNotice: null });
    expect(bridge.callsOf("read_appended")).toHaveLength(1);
  });

  it("a window hears its rotation from the event, and takes no read for a growth its index events bring", async () => {
    const ctx = setup({ "/d/huge.log": 70_000_000 });
    const following = createFollowing({ tabs: ctx.tabs, editor: () => null, paging: ctx.paging });
    following.subscribe();
    await ctx.opening.openPath("/d/huge.log");
    const id = ctx.tabs.activeId;
    await bridge.emit("file-changed", { path: "/d/huge.log" });
    expect(ctx.tabs.tab(id)!.diskNotice).toBeNull();
    expect(bridge.callsOf("read_appended")).toHaveLength(0);
    await bridge.emit("file-changed", { path: "/d/huge.log", error: changed.replace("app", "huge") });
    expect(ctx.tabs.tab(id)!.diskNotice).toBe("“huge.log” changed on disk since this tab read it.");
  });

  it("the watches live as long as the tabs: a text held whole is watched once, a closed window's document is released", async () => {
    const { tabs, opening, id, stop } = await openWhole("one\n");
    expect(bridge.callsOf("watch_file")).toEqual([{ path: "/d/app.log" }]);
    bridge.on("open_file", ({ path }) => openReply(path as string, 70_000_000));
    await opening.openPath("/d/huge.log");
    const huge = tabs.activeId;
    const releases = bridge.callsOf("release_document").length;
    tabs.removeTab(huge);
    await flush();
    expect(bridge.callsOf("release_document").slice(releases)).toEqual([{ path: "/d/huge.log" }]);
    tabs.removeTab(id);
    expect(bridge.callsOf("unwatch_file")).toEqual([{ path: "/d/app.log" }]);
    expect(bridge.callsOf("watch_file")).toHaveLength(1);
    stop();
  });
});
