import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeBridge, flush, type FakeBridge } from "../testing/fakeBridge";
import { NotificationCenter } from "../notify";
import { TabStore } from "./tabStore";
import { classifySaveError, createDocumentOperations } from "./documents";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = createFakeBridge().install();
});
afterEach(() => {
  delete window.__QUORLIX_INTERNALS__;
});

const baseline = { stamp: "10:20:30", lossy: false };

function openReply(path: string, sizeBytes: number, extra: Record<string, unknown> = {}) {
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
    degraded: sizeBytes > 67_108_864,
    indexComplete: false,
    lossyDecode: false,
    baseline,
    ...extra,
  };
}

function readReply(text: string, extra: Record<string, unknown> = {}) {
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

function setup(files: Record<string, number> = {}) {
  const tabs = new TabStore(() => ({ wrapDefault: true, rulerDefault: false }));
  const notify = new NotificationCenter();
  const docs = createDocumentOperations({ tabs, notify, editor: () => null, label: () => "main" });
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
  return { tabs, notify, docs };
}

describe("openPath", () => {
  it("replaces a pristine window and loads the whole text", async () => {
    const { tabs, docs } = setup({ "/d/a.txt": 10 });
    await docs.openPath("/d/a.txt");
    expect(tabs.tabs).toHaveLength(1);
    expect(tabs.tabs[0]).toMatchObject({ path: "/d/a.txt", title: "a.txt", content: "text of /d/a.txt", loading: false, windowEnd: 1 });
    expect(tabs.activeId).toBe(tabs.tabs[0].id);
    await flush();
    expect(bridge.callsOf("release_document")).toEqual([{ path: "/d/a.txt" }]);
  });

  it("an open file is only activated; nothing is read again", async () => {
    const { tabs, docs } = setup({ "/d/a.txt": 10, "/d/b.txt": 10 });
    await docs.openPath("/d/a.txt");
    await docs.openPath("/d/b.txt");
    const reads = bridge.callsOf("read_document").length;
    await docs.openPath("/d/./a.txt");
    expect(tabs.activeTab()!.path).toBe("/d/a.txt");
    expect(bridge.callsOf("open_file")).toHaveLength(2);
    expect(bridge.callsOf("read_document")).toHaveLength(reads);
  });

  it("two concurrent opens of one file give one tab", async () => {
    const { tabs, docs } = setup({ "/d/a.txt": 10 });
    tabs.updateTab(tabs.tabs[0].id, { content: "keep me", dirty: true });
    await Promise.all([docs.openPath("/d/a.txt"), docs.openPath("/d/a.txt")]);
    expect(tabs.tabs.filter((t) => t.path === "/d/a.txt")).toHaveLength(1);
    expect(tabs.tabs).toHaveLength(2);
  });

  it("a placeholder is replaced in its place", async () => {
    const { tabs, docs } = setup({ "/d/gone.txt": 10 });
    const first = tabs.tabs[0].id;
    tabs.updateTab(first, { content: "x", dirty: true });
    const ph = { ...tabs.newTabDoc(), path: "/d/gone.txt", title: "gone.txt (not found)", placeholder: "not-found" as const };
    tabs.appendTab(ph);
    tabs.newTab();
    tabs.activateTab(ph.id);
    await docs.retryPlaceholder(ph.id);
    expect(tabs.tabs.map((t) => t.title)).toEqual(["Untitled", "gone.txt", "Untitled"]);
    expect(tabs.activeTab()!.title).toBe("gone.txt");
  });

  it.each([
    [67_108_864, false, 1],
    [67_108_865, true, 500],
  ])("a file of %d bytes: windowed %s, first content of %d lines", async (size, degraded, lines) => {
    const { tabs, docs } = setup({ "/d/big.log": size });
    await docs.openPath("/d/big.log");
    const tab = tabs.activeTab()!;
    expect(tab.degraded).toBe(degraded);
    expect(tab.content.split("\n")).toHaveLength(lines);
    expect(bridge.callsOf("read_document")).toHaveLength(degraded ? 0 : 1);
  });

  it.each([
    [1_048_575, 0],
    [1_048_576, 1],
  ])("a whole file of %d bytes fetches its first lines %d times", async (size, fetches) => {
    const { docs } = setup({ "/d/mid.txt": size });
    await docs.openPath("/d/mid.txt");
    await flush();
    expect(bridge.callsOf("get_line_range")).toHaveLength(fetches);
  });

  it("a read failure removes the new tab and reaches the caller", async () => {
    const { tabs, docs } = setup({ "/d/a.txt": 10 });
    bridge.on("read_document", () => {
      throw "Permission denied (os error 13)";
    });
    await expect(docs.openPath("/d/a.txt")).rejects.toBe("Permission denied (os error 13)");
    expect(tabs.tabs).toHaveLength(1);
    expect(tabs.tabs[0].path).toBeNull();
  });

  it("open items: files open, folders and missing paths only notify", async () => {
    const { tabs, notify, docs } = setup({ "/d/a.txt": 1, "/d/b.txt": 1 });
    docs.handleOpenItems([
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

describe("saving", () => {
  function saved(extra: Record<string, unknown> = {}) {
    return { encoding: "UTF-8", encodingId: "utf-8", hasBom: false, lineEnding: "LF", sizeBytes: 5, window: null, baseline: { stamp: "new", lossy: false }, ...extra };
  }

  it("the conflict chain: Overwrite, then Save Anyway, the third request carries both", async () => {
    const { tabs, notify, docs } = setup({ "/d/a.txt": 10 });
    await docs.openPath("/d/a.txt");
    const id = tabs.activeId;
    tabs.updateTab(id, { content: "edited", dirty: true });
    const failures = ["CHANGED_ON_DISK: stamp differs", "Error: LOSSY_DECODE:"];
    bridge.on("save_file", () => {
      const f = failures.shift();
      if (f) throw f;
      return saved();
    });
    const result = docs.saveTab(id);
    await flush();
    expect(notify.getSnapshot().choices[0].title).toBe("“a.txt” changed on disk");
    notify.answerChoice(notify.getSnapshot().choices[0].id, "overwrite");
    await flush();
    expect(notify.getSnapshot().choices[0].title).toBe("“a.txt” has invalid characters");
    notify.answerChoice(notify.getSnapshot().choices[0].id, "save");
    await expect(result).resolves.toBe(true);
    expect(bridge.callsOf("save_file").map((a) => a.options)).toEqual([
      {},
      { overwrite: true },
      { overwrite: true, acceptLossy: true },
    ]);
    expect(bridge.callsOf("save_file")[0]).toMatchObject({ path: "/d/a.txt", content: "edited", expectedBaseline: baseline });
    expect(tabs.tab(id)).toMatchObject({ dirty: false, baseline: { stamp: "new", lossy: false } });
  });

  it("Reload from Disk discards the edits and saves nothing", async () => {
    const { tabs, notify, docs } = setup({ "/d/a.txt": 10 });
    await docs.openPath("/d/a.txt");
    const id = tabs.activeId;
    tabs.updateTab(id, { content: "edited", dirty: true });
    bridge.on("save_file", () => {
      throw "CHANGED_ON_DISK: x";
    });
    const result = docs.saveTab(id);
    await flush();
    notify.answerChoice(notify.getSnapshot().choices[0].id, "reload");
    await expect(result).resolves.toBe(false);
    expect(tabs.tab(id)).toMatchObject({ content: "text of /d/a.txt", dirty: false });
  });

  it("two saves of one tab share one run", async () => {
    const { tabs, docs } = setup({ "/d/a.txt": 10 });
    await docs.openPath("/d/a.txt");
    bridge.on("save_file", () => saved());
    const [a, b] = await Promise.all([docs.saveTab(), docs.saveTab()]);
    expect([a, b]).toEqual([true, true]);
    expect(bridge.callsOf("save_file")).toHaveLength(1);
  });

  it("typing during a save keeps the tab dirty", async () => {
    const { tabs, docs } = setup({ "/d/a.txt": 10 });
    await docs.openPath("/d/a.txt");
    const id = tabs.activeId;
    tabs.updateTab(id, { content: "v1", dirty: true });
    bridge.on("save_file", () => {
      tabs.updateTab(id, { content: "v2" });
      return saved();
    });
    await docs.saveTab(id);
    expect(tabs.tab(id)!.dirty).toBe(true);
  });

  it("a windowed save sends the window and takes the saved region", async () => {
    const { tabs, docs } = setup({ "/d/huge.log": 70_000_000 });
    await docs.openPath("/d/huge.log");
    const id = tabs.activeId;
    tabs.updateTab(id, { content: "edited\nline 1", dirty: true });
    bridge.on("save_file", () =>
      saved({ window: { regionLines: ["edited", "line 1", "line 2"], lineCount: null, indexComplete: false } }),
    );
    await docs.saveTab(id);
    const request = bridge.callsOf("save_file")[0];
    expect(request).toEqual({
      path: "/d/huge.log",
      content: "edited\nline 1",
      window: { startLine: 0, endLine: 500, expectedLines: Array.from({ length: 500 }, (_, i) => `line ${i}`) },
      format: { encoding: "utf-8", lineEnding: "LF" },
      expectedBaseline: baseline,
    });
    expect(tabs.tab(id)).toMatchObject({ windowStart: 0, windowEnd: 3, fileGeneration: 1, indexingPercent: 0, dirty: false });
    expect(tabs.tab(id)!.windowOriginal).toEqual(["edited", "line 1", "line 2"]);
  });

  it("an untitled tab saved through the dialog takes the path", async () => {
    const { tabs, docs } = setup();
    const id = tabs.activeId;
    tabs.updateTab(id, { content: "new", dirty: true });
    bridge.on("plugin:dialog|save", () => "/d/new.txt");
    bridge.on("save_file", () => saved({ sizeBytes: 3 }));
    await expect(docs.saveTab(id)).resolves.toBe(true);
    expect(bridge.callsOf("plugin:dialog|save")[0]).toEqual({ options: { defaultPath: "Untitled", filters: [] } });
    expect(bridge.callsOf("save_file")[0]).toMatchObject({ options: { overwrite: true } });
    expect(bridge.callsOf("save_file")[0]).not.toHaveProperty("expectedBaseline");
    expect(tabs.tab(id)).toMatchObject({ path: "/d/new.txt", title: "new.txt", sizeBytes: 3, dirty: false });
  });

  it.each([
    ["CHANGED_ON_DISK: stamp 1 != 2", "changed-on-disk", "stamp 1 != 2"],
    ["Error:  ENCODING_CHANGE:", "encoding-change", "the text can't be saved in the file's encoding"],
    ["LOSSY_DECODE:\n two\nlines", "lossy-decode", "two\nlines"],
    ["Cannot save: region changed", "other", "Cannot save: region changed"],
  ])("classifySaveError(%j)", (text, kind, message) => {
    expect(classifySaveError(text)).toEqual({ kind, message });
  });
});

describe("session restore", () => {
  it("main with entries [tabs, empty, tabs] opens one more window with restoreIndex 2; a missing file is a placeholder", async () => {
    const { tabs, docs } = setup();
    const tab = (path: string, exists = true) => ({ path, cursorLine: 3, cursorColumn: 2, scrollTop: 10, mode: "", exists });
    bridge.on("load_session", () => ({
      windows: [
        { tabs: [tab("/d/notes.MD"), tab("/d/gone.txt", false), { ...tab(""), path: null }], activeTabIndex: 0 },
        { tabs: [], activeTabIndex: 0 },
        { tabs: [tab("/d/x.txt")], activeTabIndex: 0 },
      ],
    }));
    bridge.on("detect_language", () => ({ language: "Markdown", confidence: 0.95, candidates: [] }));
    bridge.on("open_new_window", () => "window-1");
    await docs.restoreSession("");
    expect(bridge.callsOf("open_new_window")).toEqual([{ restoreIndex: 2 }]);
    expect(tabs.tabs.map((t) => [t.title, t.mode, t.placeholder])).toEqual([
      ["notes.MD", "markdown", null],
      ["gone.txt (not found)", "plaintext", "not-found"],
    ]);
    expect(bridge.callsOf("report_window_state").at(-1)).toMatchObject({ label: "main", activeTabIndex: 0 });
  });

  it("a file that grew past the whole-load limit comes back paged", async () => {
    const { tabs, docs } = setup({ "/d/big.log": 70_000_000 });
    bridge.on("load_session", () => ({
      windows: [{ tabs: [{ path: "/d/big.log", cursorLine: 1, cursorColumn: 1, scrollTop: 0, mode: "plaintext", exists: true }], activeTabIndex: 0 }],
    }));
    bridge.on("read_document", () => {
      throw "file too large to load whole: 70000000 bytes, limit 67108864";
    });
    await docs.restoreSession("");
    expect(tabs.tabs).toHaveLength(1);
    expect(tabs.tabs[0]).toMatchObject({ path: "/d/big.log", degraded: true });
  });

  it("a window made by New Window restores nothing", async () => {
    const tabs = new TabStore(() => ({ wrapDefault: true, rulerDefault: false }));
    const docs = createDocumentOperations({ tabs, notify: new NotificationCenter(), editor: () => null, label: () => "window-3" });
    await docs.restoreSession("");
    expect(bridge.callsOf("load_session")).toHaveLength(0);
    expect(docs.restoreFinished()).toBe(true);
  });
});

describe("paging a huge file", () => {
  async function openHuge(lineCount: number | null = null) {
    const ctx = setup({ "/d/huge.log": 70_000_000 });
    await ctx.docs.openPath("/d/huge.log");
    const id = ctx.tabs.activeId;
    if (lineCount !== null) ctx.tabs.updateTab(id, { lineCount });
    return { ...ctx, id };
  }

  it("a viewport near the window's end fetches the next chunk and merges it", async () => {
    const { tabs, docs, id } = await openHuge(100_000);
    docs.onViewportLines(id, 400, 460, 500);
    await flush();
    expect(bridge.callsOf("get_line_range").slice(1)).toEqual([{ path: "/d/huge.log", startLine: 500, endLine: 1500 }]);
    expect(tabs.tab(id)).toMatchObject({ windowStart: 0, windowEnd: 1500 });
    expect(tabs.tab(id)!.content.split("\n")).toHaveLength(1500);
    expect(tabs.tab(id)!.dirty).toBe(false);
  });

  it("a step that completes after a windowed save is dropped", async () => {
    const { tabs, docs, id } = await openHuge(100_000);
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
    docs.onViewportLines(id, 400, 460, 500);
    await docs.saveTab(id);
    release();
    await flush();
    expect(tabs.tab(id)).toMatchObject({ windowStart: 0, windowEnd: 500, fileGeneration: 1 });
  });

  it("with edits, a jump of exactly 20,000 lines is fetched and one more is refused", async () => {
    const { tabs, notify, docs, id } = await openHuge(1_000_000);
    tabs.updateTab(id, { content: "edited\n" + tabs.tab(id)!.content, dirty: true });
    await expect(docs.resolveFileLine(500 + 20_000)).resolves.toBeNull();
    expect(notify.getSnapshot().toasts.at(-1)!.message).toBe(
      `Line ${new Intl.NumberFormat().format(20_501)} is far outside the loaded part of this large file, which has unsaved changes. Save first, then go to the line.`,
    );
    const found = await docs.resolveFileLine(500 + 19_999);
    expect(bridge.callsOf("get_line_range").at(-1)).toEqual({ path: "/d/huge.log", startLine: 500, endLine: 20_749 });
    expect(found).toEqual({ line: 20_500, fetched: true });
    expect(tabs.tab(id)!.content.startsWith("edited\nline 0")).toBe(true);
  });
});

function lines(start: number, end: number) {
  return Array.from({ length: end - start }, (_, i) => `line ${i + start}`);
}

describe("reopenLastTab", () => {
  it("brings back a discarded tab's edited text, dirty, under a new id", async () => {
    const { tabs, docs } = setup();
    const closed = { ...tabs.tabs[0], content: "edited", dirty: true };
    tabs.newTab();
    tabs.pushClosed(closed);
    await docs.reopenLastTab();
    const back = tabs.activeTab()!;
    expect(back).toMatchObject({ content: "edited", dirty: true });
    expect(back.id).not.toBe(closed.id);
    await docs.reopenLastTab();
    expect(tabs.tabs).toHaveLength(3);
  });

  it("a closed file that is open again is only activated", async () => {
    const { tabs, docs } = setup({ "/d/a.txt": 10 });
    await docs.openPath("/d/a.txt");
    tabs.newTab();
    tabs.pushClosed({ ...tabs.tabs[0] });
    await docs.reopenLastTab();
    expect(tabs.tabs).toHaveLength(2);
    expect(tabs.activeTab()!.path).toBe("/d/a.txt");
  });
});
