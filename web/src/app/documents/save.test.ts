import { describe, expect, it } from "vitest";
import { bridge, flush, installBridge } from "../../testing/fakeBridge";
import { classifySaveError } from "./save";
import { baseline, setup } from "./fixture";

installBridge();

describe("saving", () => {
  function saved(extra: Record<string, unknown> = {}) {
    return { encoding: "UTF-8", encodingId: "utf-8", hasBom: false, lineEnding: "LF", sizeBytes: 5, window: null, baseline: { stamp: "new", lossy: false }, ...extra };
  }

  it("the conflict chain: Overwrite, then Save Anyway, the third request carries both", async () => {
    const { tabs, notify, opening, saving } = setup({ "/d/a.txt": 10 });
    await opening.openPath("/d/a.txt");
    const id = tabs.activeId;
    tabs.updateTab(id, { content: "edited", dirty: true });
    const failures = ["CHANGED_ON_DISK: stamp differs", "Error: LOSSY_DECODE:"];
    bridge.on("save_file", () => {
      const f = failures.shift();
      if (f) throw f;
      return saved();
    });
    const result = saving.saveTab(id);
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
    const { tabs, notify, opening, saving } = setup({ "/d/a.txt": 10 });
    await opening.openPath("/d/a.txt");
    const id = tabs.activeId;
    tabs.updateTab(id, { content: "edited", dirty: true });
    bridge.on("save_file", () => {
      throw "CHANGED_ON_DISK: x";
    });
    const result = saving.saveTab(id);
    await flush();
    notify.answerChoice(notify.getSnapshot().choices[0].id, "reload");
    await expect(result).resolves.toBe(false);
    expect(tabs.tab(id)).toMatchObject({ content: "text of /d/a.txt", dirty: false });
  });

  it("two saves of one tab share one run", async () => {
    const { opening, saving } = setup({ "/d/a.txt": 10 });
    await opening.openPath("/d/a.txt");
    bridge.on("save_file", () => saved());
    const [a, b] = await Promise.all([saving.saveTab(), saving.saveTab()]);
    expect([a, b]).toEqual([true, true]);
    expect(bridge.callsOf("save_file")).toHaveLength(1);
  });

  it("typing during a save keeps the tab dirty", async () => {
    const { tabs, opening, saving } = setup({ "/d/a.txt": 10 });
    await opening.openPath("/d/a.txt");
    const id = tabs.activeId;
    tabs.updateTab(id, { content: "v1", dirty: true });
    bridge.on("save_file", () => {
      tabs.updateTab(id, { content: "v2" });
      return saved();
    });
    await saving.saveTab(id);
    expect(tabs.tab(id)!.dirty).toBe(true);
  });

  it("a windowed save sends the window and takes the saved region", async () => {
    const { tabs, opening, saving } = setup({ "/d/huge.log": 70_000_000 });
    await opening.openPath("/d/huge.log");
    const id = tabs.activeId;
    tabs.updateTab(id, { content: "edited\nline 1", dirty: true });
    bridge.on("save_file", () =>
      saved({ window: { regionLines: ["edited", "line 1", "line 2"], lineCount: null, indexComplete: false } }),
    );
    await saving.saveTab(id);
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
    const { tabs, saving } = setup();
    const id = tabs.activeId;
    tabs.updateTab(id, { content: "new", dirty: true });
    bridge.on("plugin:dialog|save", () => "/d/new.txt");
    bridge.on("save_file", () => saved({ sizeBytes: 3 }));
    await expect(saving.saveTab(id)).resolves.toBe(true);
    expect(bridge.callsOf("plugin:dialog|save")[0]).toEqual({ options: { defaultPath: "Untitled", filters: [] } });
    expect(bridge.callsOf("save_file")[0]).toMatchObject({ options: { overwrite: true } });
    expect(bridge.callsOf("save_file")[0]).not.toHaveProperty("expectedBaseline");
    expect(tabs.tab(id)).toMatchObject({ path: "/d/new.txt", title: "new.txt", sizeBytes: 3, dirty: false });
  });

  it("Save As of a file read with invalid bytes sends its baseline with overwrite, so the lossy question is asked", async () => {
    const { tabs, notify, opening, saving } = setup({ "/d/a.txt": 10 });
    await opening.openPath("/d/a.txt");
    const id = tabs.activeId;
    const lossy = { stamp: "10:20:30", lossy: true };
    tabs.updateTab(id, { content: "edited", dirty: true, baseline: lossy });
    bridge.on("plugin:dialog|save", () => "/d/b.txt");
    let refused = false;
    bridge.on("save_file", (args) => {
      const options = args.options as { acceptLossy?: boolean };
      if ((args.expectedBaseline as { lossy?: boolean } | undefined)?.lossy && !options.acceptLossy) {
        refused = true;
        throw "LOSSY_DECODE: bytes";
      }
      return saved();
    });
    const result = saving.saveTabAs(id);
    await flush();
    expect(refused).toBe(true);
    expect(notify.getSnapshot().choices[0].title).toBe("“a.txt” has invalid characters");
    notify.answerChoice(notify.getSnapshot().choices[0].id, "save");
    await expect(result).resolves.toBe(true);
    expect(bridge.callsOf("save_file")).toMatchObject([
      { path: "/d/b.txt", expectedBaseline: lossy, options: { overwrite: true } },
      { path: "/d/b.txt", expectedBaseline: lossy, options: { overwrite: true, acceptLossy: true } },
    ]);
    expect(tabs.tab(id)).toMatchObject({ path: "/d/b.txt", title: "b.txt", dirty: false });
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
