import { describe, expect, it } from "vitest";
import { bridge, flush, installBridge } from "../../testing/fakeBridge";
import { classifySaveError } from "./save";
import { baseline, readReply, setup } from "./fixture";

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

  it("a mixed file read keeps the lines whose break differs until a save writes one ending", async () => {
    const { tabs, opening, saving } = setup({ "/d/a.txt": 10 });
    bridge.on("read_document", () => readReply("a\nb\nc", { lineEnding: "CRLF", mixedLineEndings: true, otherLineEndings: "1L" }));
    await opening.openPath("/d/a.txt");
    const id = tabs.activeId;
    expect(tabs.tab(id)!.otherLineEndings).toEqual({ text: "a\nb\nc", runs: "1L" });
    bridge.on("save_file", () => saved({ lineEnding: "CRLF" }));
    await saving.saveTab(id);
    expect(tabs.tab(id)!.otherLineEndings).toBeNull();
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

  describe("a file another program is still writing to", () => {
    const grown = "GROWN_ON_DISK: another program is still writing to /d/app.log: it has grown since it was opened or last saved.";

    async function refusedOnce(answer: string, dialogPath: string | null = null) {
      const { tabs, notify, opening, saving } = setup({ "/d/app.log": 10 });
      await opening.openPath("/d/app.log");
      const id = tabs.activeId;
      tabs.updateTab(id, { content: "edited", dirty: true });
      bridge.on("plugin:dialog|save", () => dialogPath);
      bridge.on("save_file", (args) => {
        if (args.path === "/d/app.log" && !(args.options as { overwrite?: boolean }).overwrite) throw grown;
        return saved();
      });
      const result = saving.saveTab(id);
      await flush();
      const question = notify.getSnapshot().choices[0];
      notify.answerChoice(question.id, answer);
      return { tabs, id, notify, question, result: await result };
    }

    it("asks in its own words, offering Save As first", async () => {
      const { question, result } = await refusedOnce("cancel");
      expect(question.title).toBe("“app.log” is still being written");
      expect(question.body).toBe(
        "Another program is still writing to this file: it has grown since this tab read it. Saving over it now would replace the file, and the lines that program goes on writing would be cut off from it. Save As keeps your edits in another file; Reload from Disk discards your unsaved changes in this tab.",
      );
      expect(question.choices).toEqual([
        { id: "save-as", label: "Save As…", primary: true },
        { id: "reload", label: "Reload from Disk", destructive: true },
        { id: "overwrite", label: "Overwrite", destructive: true },
      ]);
      expect(question.cancelLabel).toBe("Cancel");
      expect(result).toBe(false);
      expect(bridge.callsOf("save_file")).toHaveLength(1);
    });

    it.each([
      ["Save As to another file leaves the log alone", "save-as", "/d/edited.log", true, [{}, { overwrite: true }], "/d/edited.log"],
      ["Save As to the same path is an Overwrite", "save-as", "/d/app.log", true, [{}, { overwrite: true }], "/d/app.log"],
      ["Save As cancelled saves nothing", "save-as", null, false, [{}], "/d/app.log"],
      ["Overwrite replaces the file", "overwrite", null, true, [{}, { overwrite: true }], "/d/app.log"],
      ["Reload from Disk saves nothing", "reload", null, false, [{}], "/d/app.log"],
    ])("%s", async (_name, answer, dialogPath, ok, options, path) => {
      const { tabs, id, notify, result } = await refusedOnce(answer, dialogPath);
      expect(result).toBe(ok);
      expect(bridge.callsOf("save_file").map((a) => a.options)).toEqual(options);
      expect(bridge.callsOf("save_file").map((a) => a.path)).toEqual(options.map((_, i) => (i === 0 ? "/d/app.log" : path)));
      expect(tabs.tab(id)).toMatchObject({ path, dirty: !ok && answer !== "reload" });
      expect(notify.getSnapshot().choices).toEqual([]);
    });

    it("a file changed otherwise keeps the changed-on-disk question", async () => {
      const { tabs, notify, opening, saving } = setup({ "/d/a.txt": 10 });
      await opening.openPath("/d/a.txt");
      tabs.updateTab(tabs.activeId, { content: "edited", dirty: true });
      bridge.on("save_file", () => {
        throw "CHANGED_ON_DISK: x";
      });
      const result = saving.saveTab(tabs.activeId);
      await flush();
      expect(notify.getSnapshot().choices[0].title).toBe("“a.txt” changed on disk");
      notify.answerChoice(notify.getSnapshot().choices[0].id, "cancel");
      await expect(result).resolves.toBe(false);
    });

    it("says how much the file holds past what the tab read, which Overwrite would drop", async () => {
      const { tabs, notify, opening, saving } = setup({ "/d/app.log": 10 });
      await opening.openPath("/d/app.log");
      tabs.updateTab(tabs.activeId, { content: "edited", dirty: true });
      bridge.on("save_file", () => {
        throw "GROWN_ON_DISK: another program is still writing to /d/app.log: it holds 8321 bytes more than when it was opened or last saved. Saving now would replace the file: those bytes would be lost, and the lines that program goes on writing would be cut off from it. Nothing was written.";
      });
      const result = saving.saveTab(tabs.activeId);
      await flush();
      const question = notify.getSnapshot().choices[0];
      expect(question.body).toBe(
        "Another program is still writing to this file: it holds 8.1 KB more than this tab has read, which Overwrite would drop, and the lines that program goes on writing would be cut off from it. Save As keeps your edits in another file; Reload from Disk discards your unsaved changes in this tab.",
      );
      notify.answerChoice(question.id, "cancel");
      await expect(result).resolves.toBe(false);
    });

    // A window is saved in place into the version it read: it cannot overwrite, and Save As is
    // the way out, offered as a button.
    it.each([
      ["Save As… to another file saves the window there", "save-as", "/d/kept.log", true],
      ["Save As… cancelled saves nothing", "save-as", null, false],
      ["Cancel saves nothing", "cancel", null, false],
    ])("a windowed save refused: %s", async (_name, answer, dialogPath, ok) => {
      const { tabs, notify, opening, saving } = setup({ "/d/huge.log": 70_000_000 });
      await opening.openPath("/d/huge.log");
      const id = tabs.activeId;
      tabs.updateTab(id, { content: "edited\nline 1", dirty: true });
      const refusal =
        "Cannot save: another program is still writing to /d/huge.log: it holds 2048 bytes more than when this tab read it. Saving now would replace the file, and the lines that program goes on writing would be cut off from it. Your edits are still in the editor; use Save As to keep them in another file.";
      bridge.on("plugin:dialog|save", () => dialogPath);
      bridge.on("save_file", (args) => {
        if (args.path === "/d/huge.log") throw refusal;
        return { ...saved(), window: { regionLines: ["edited", "line 1"], lineCount: 2, indexComplete: true } };
      });
      const result = saving.saveTab(id);
      await flush();
      const question = notify.getSnapshot().choices[0];
      expect(question.title).toBe("“huge.log” is still being written");
      expect(question.body).toBe(
        "Another program is still writing to this file: it holds 2.0 KB more than this tab has read, which saving over it would drop, and the lines that program goes on writing would be cut off from it. Your edits are still in the editor: Save As keeps them in another file.",
      );
      expect(question.choices).toEqual([{ id: "save-as", label: "Save As…", primary: true }]);
      notify.answerChoice(question.id, answer);
      await expect(result).resolves.toBe(ok);
      expect(bridge.callsOf("save_file").map((a) => a.path)).toEqual(ok ? ["/d/huge.log", dialogPath] : ["/d/huge.log"]);
      expect(tabs.tab(id)).toMatchObject({ path: ok ? dialogPath : "/d/huge.log", dirty: !ok });
      expect(notify.getSnapshot().toasts.filter((t) => t.kind === "error")).toEqual([]);
    });
  });

  it.each([
    ["CHANGED_ON_DISK: stamp 1 != 2", "changed-on-disk", "stamp 1 != 2"],
    ["GROWN_ON_DISK: still written", "grown-on-disk", "still written"],
    ["Error:  ENCODING_CHANGE:", "encoding-change", "the text can't be saved in the file's encoding"],
    ["LOSSY_DECODE:\n two\nlines", "lossy-decode", "two\nlines"],
    ["Cannot save: region changed", "other", "Cannot save: region changed"],
  ])("classifySaveError(%j)", (text, kind, message) => {
    expect(classifySaveError(text)).toEqual({ kind, message });
  });
});
