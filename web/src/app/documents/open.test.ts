import { describe, expect, it } from "vitest";
import { bridge, flush, installBridge } from "../../testing/fakeBridge";
import { setup } from "./fixture";

installBridge();

describe("openPath", () => {
  it("replaces a pristine window and loads the whole text", async () => {
    const { tabs, opening } = setup({ "/d/a.txt": 10 });
    await opening.openPath("/d/a.txt");
    expect(tabs.tabs).toHaveLength(1);
    expect(tabs.tabs[0]).toMatchObject({ path: "/d/a.txt", title: "a.txt", content: "text of /d/a.txt", loading: false, windowEnd: 1 });
    expect(tabs.activeId).toBe(tabs.tabs[0].id);
    await flush();
    expect(bridge.callsOf("release_document")).toEqual([{ path: "/d/a.txt" }]);
  });

  it("an open file is only activated; nothing is read again", async () => {
    const { tabs, opening } = setup({ "/d/a.txt": 10, "/d/b.txt": 10 });
    await opening.openPath("/d/a.txt");
    await opening.openPath("/d/b.txt");
    const reads = bridge.callsOf("read_document").length;
    await opening.openPath("/d/./a.txt");
    expect(tabs.activeTab()!.path).toBe("/d/a.txt");
    expect(bridge.callsOf("open_file")).toHaveLength(2);
    expect(bridge.callsOf("read_document")).toHaveLength(reads);
  });

  it("two concurrent opens of one file give one tab", async () => {
    const { tabs, opening } = setup({ "/d/a.txt": 10 });
    tabs.updateTab(tabs.tabs[0].id, { content: "keep me", dirty: true });
    await Promise.all([opening.openPath("/d/a.txt"), opening.openPath("/d/a.txt")]);
    expect(tabs.tabs.filter((t) => t.path === "/d/a.txt")).toHaveLength(1);
    expect(tabs.tabs).toHaveLength(2);
  });

  it("a placeholder is replaced in its place", async () => {
    const { tabs, opening } = setup({ "/d/gone.txt": 10 });
    const first = tabs.tabs[0].id;
    tabs.updateTab(first, { content: "x", dirty: true });
    const ph = { ...tabs.newTabDoc(), path: "/d/gone.txt", title: "gone.txt (not found)", placeholder: "not-found" as const };
    tabs.appendTab(ph);
    tabs.newTab();
    tabs.activateTab(ph.id);
    await opening.retryPlaceholder(ph.id);
    expect(tabs.tabs.map((t) => t.title)).toEqual(["Untitled", "gone.txt", "Untitled"]);
    expect(tabs.activeTab()!.title).toBe("gone.txt");
  });

  it.each([
    [__QUORLIX_WHOLE_LOAD_LIMIT__, false, 1],
    [__QUORLIX_WHOLE_LOAD_LIMIT__ + 1, true, 500],
  ])("a file of %d bytes: windowed %s, first content of %d lines", async (size, degraded, lines) => {
    const { tabs, opening } = setup({ "/d/big.log": size });
    await opening.openPath("/d/big.log");
    const tab = tabs.activeTab()!;
    expect(tab.degraded).toBe(degraded);
    expect(tab.content.split("\n")).toHaveLength(lines);
    expect(bridge.callsOf("read_document")).toHaveLength(degraded ? 0 : 1);
  });

  it.each([
    [1_048_575, 0],
    [1_048_576, 1],
  ])("a whole file of %d bytes fetches its first lines %d times", async (size, fetches) => {
    const { opening } = setup({ "/d/mid.txt": size });
    await opening.openPath("/d/mid.txt");
    await flush();
    expect(bridge.callsOf("get_line_range")).toHaveLength(fetches);
  });

  it("a read failure removes the new tab and reaches the caller", async () => {
    const { tabs, opening } = setup({ "/d/a.txt": 10 });
    bridge.on("read_document", () => {
      throw "Permission denied (os error 13)";
    });
    await expect(opening.openPath("/d/a.txt")).rejects.toBe("Permission denied (os error 13)");
    expect(tabs.tabs).toHaveLength(1);
    expect(tabs.tabs[0].path).toBeNull();
  });

  it("open items: files open, folders and missing paths only notify", async () => {
    const { tabs, notify, opening } = setup({ "/d/a.txt": 1, "/d/b.txt": 1 });
    opening.handleOpenItems([
      { kind: "file", path: "/d/a.txt" },
      { kind: "folder", path: "/d/sub" },
      { kind: "file", path: "/d/b.txt" },
      { kind: "missing", path: "/nowhere/x.txt" },
      { kind: "newFile", path: "/d/new.md", mode: "markdown", language: "Markdown", baseline: { stamp: "absent", lossy: false } },
    ]);
    await flush();
    // The untitled tab stays: a new-file item is appended, not put in its place.
    expect(tabs.tabs.map((t) => t.path ?? "").sort()).toEqual(["", "/d/a.txt", "/d/b.txt", "/d/new.md"]);
    expect(notify.getSnapshot().toasts.map((t) => t.message)).toEqual([
      "Quorlix opens files, not folders: sub is a folder.",
      "File not found: /nowhere/x.txt",
      "new.md doesn't exist yet. It will be created when you save.",
    ]);
  });
});

describe("reopenLastTab", () => {
  it("brings back a discarded tab's edited text, dirty, under a new id", async () => {
    const { tabs, opening } = setup();
    const closed = { ...tabs.tabs[0], content: "edited", dirty: true };
    tabs.newTab();
    tabs.pushClosed(closed);
    await opening.reopenLastTab();
    const back = tabs.activeTab()!;
    expect(back).toMatchObject({ content: "edited", dirty: true });
    expect(back.id).not.toBe(closed.id);
    await opening.reopenLastTab();
    expect(tabs.tabs).toHaveLength(3);
  });

  it("a closed file that is open again is only activated", async () => {
    const { tabs, opening } = setup({ "/d/a.txt": 10 });
    await opening.openPath("/d/a.txt");
    tabs.newTab();
    tabs.pushClosed({ ...tabs.tabs[0] });
    await opening.reopenLastTab();
    expect(tabs.tabs).toHaveLength(2);
    expect(tabs.activeTab()!.path).toBe("/d/a.txt");
  });
});
