// A file that another program appends to, rewrites or replaces while a tab shows it: the tab
// reaches the new lines, shows one notice with Reload for any other change, and never shows a
// match that is not one.
import { afterEach, describe, expect, it } from "vitest";
import { mountApp, unmountApp } from "../testing/appUi";
import { bridge, createAppBridge, installBridge } from "../testing/fakeBridge";
import { act } from "../testing/render";
import { openReply, readReply } from "./documents/fixture";

installBridge(createAppBridge);
afterEach(unmountApp);

const path = "/var/log/app.log";
const huge = 100 * 1024 * 1024;
const first = { stamp: "100:1.0:7", lossy: false };
const grown = { stamp: "120:2.0:7", lossy: false };
const changedText = `${path} was changed by another program while it was open; open it again`;

/**
 * A log of `count` lines "line <n>", served by range; `count` may change under the tab. With
 * `grewFrom`, the first read at or past that line tells of the growth, before its answer, as the
 * engine does when a read notices that the file grew.
 */
function serveLog(file: { count: number; prefix?: string }, grewFrom?: { lines: number; percent: number }) {
  let noticed = false;
  bridge.on("get_line_range", ({ startLine, endLine }) => {
    const start = startLine as number;
    const end = Math.min(endLine as number, file.count);
    if (grewFrom && start >= grewFrom.lines && !noticed) {
      noticed = true;
      void bridge.emit("line-index-progress", {
        path,
        linesIndexed: grewFrom.lines,
        bytesScanned: 1,
        // An append of many megabytes, whose indexing the status bar shows.
        totalBytes: 32 * 1024 * 1024,
        percent: grewFrom.percent,
        sizeBytes: 120,
        baseline: grown,
        grownFrom: first.stamp,
      });
    }
    return {
      startLine: start,
      endLine: end,
      lines: Array.from({ length: Math.max(0, end - start) }, (_, i) => `${file.prefix ?? "line"} ${start + i}`),
    };
  });
}

async function openHuge(file: { count: number; prefix?: string }, lineCount: number | null = file.count) {
  serveLog(file);
  bridge.on("open_file", () => openReply(path, huge, { lineCount, indexComplete: lineCount !== null, baseline: first }));
  bridge.on("release_document", () => null);
  const ui = await mountApp();
  await ui.emit("open-files", [{ kind: "file", path }]);
  await ui.settle();
  return ui;
}

describe("Ctrl+Home and Ctrl+End in a windowed tab", { timeout: 120_000 }, () => {
  // (The test's DOM has no layout: its editor shows every line, so paging fills the window in.)
  it("go to the file's first and last line, not the ends of the loaded part", async () => {
    const ui = await openHuge({ count: 1_500 });
    expect(ui.status()).toContain("Loaded 1–500 of 1,500");
    const before = bridge.callsOf("get_line_range").length;
    await ui.key("End");
    // One look past the known end, then one far jump to the last line.
    expect(bridge.callsOf("get_line_range").slice(before, before + 2)).toEqual([
      { path, startLine: 1_500, endLine: 1_501 },
      { path, startLine: 1_249, endLine: 1_500 },
    ]);
    const state = ui.view().state;
    const head = state.selection.main.head;
    expect(state.doc.lineAt(head).text).toBe("line 1499");
    expect(head).toBe(state.doc.length);
    expect(ui.status()).toContain("Ln 1500, Col 10");

    await ui.key("Home");
    expect(bridge.callsOf("get_line_range").some((c) => c.startLine === 0)).toBe(true);
    expect(ui.view().state.doc.line(1).text).toBe("line 0");
    expect(ui.view().state.selection.main.head).toBe(0);
    expect(ui.status()).toContain("Ln 1, Col 1");
  });

  it("Ctrl+End reaches lines appended since the count, once they are indexed", async () => {
    const file = { count: 2_000 };
    const ui = await openHuge(file);
    await ui.key("End");
    file.count = 2_600;
    // The engine notices the growth on the read past the old end and reports the new version.
    serveLog(file, { lines: 2_000, percent: 50 });
    await ui.key("End");
    expect(ui.status()).toContain("Indexing… 50%");
    await ui.emit("line-index-complete", { path, lineCount: 2_600, sizeBytes: 120, baseline: grown, grownFrom: first.stamp });
    await ui.settle();
    expect(ui.status().find((t) => t?.startsWith("Loaded"))).toMatch(/–2,600 of 2,600$/);
    expect(ui.view().state.doc.lineAt(ui.view().state.selection.main.head).text).toBe("line 2599");
    expect(ui.status()).toContain("Ln 2600, Col 10");
    expect(ui.status()).not.toContain("Indexing… 50%");
  });
});

describe("A windowed document that grew", { timeout: 120_000 }, () => {
  it("takes the grown version's stamp and count only in the tabs that held the version it grew from", async () => {
    const ui = await openHuge({ count: 1_000 });
    await ui.emit("line-index-progress", { path, linesIndexed: 1, bytesScanned: 1, totalBytes: 32 * 1024 * 1024, percent: 10, sizeBytes: 999, baseline: grown, grownFrom: "other:0.0:1" });
    expect(ui.status()).not.toContain("Indexing… 10%");
    await ui.emit("line-index-progress", { path, linesIndexed: 1, bytesScanned: 1, totalBytes: 32 * 1024 * 1024, percent: 10, sizeBytes: 120, baseline: grown, grownFrom: first.stamp });
    expect(ui.status()).toContain("Indexing… 10%");
    await ui.emit("line-index-complete", { path, lineCount: 1_500, sizeBytes: 120, baseline: grown, grownFrom: first.stamp });
    expect(ui.status().find((t) => t?.startsWith("Loaded"))).toMatch(/ of 1,500$/);
    expect(ui.status()).toContain("120 B");
    // The next search is of the grown version.
    bridge.on("search_file", () => ({ matches: [], nextOffset: null, nextResume: null }));
    await ui.emit("menu-action", "find");
    await act(async () => {
      const input = ui.q('.quorlix-find-replace-panel input[aria-label="Find"]') as HTMLInputElement;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "x");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await ui.click(ui.button("Find"));
    expect(bridge.callsOf("search_file").at(-1)).toMatchObject({ expectedBaseline: grown });
  });

  it("Go to Line past the old end asks the file again and goes to the appended line", async () => {
    const file = { count: 2_000 };
    const ui = await openHuge(file);
    file.count = 2_100;
    // The engine tells of the growth before it answers the read that noticed it.
    serveLog(file, { lines: 2_000, percent: 90 });
    await ui.emit("menu-action", "goto-line");
    const input = ui.q(".quorlix-goto-input") as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "2050");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    await ui.settle();
    expect(bridge.callsOf("get_line_range").some((c) => c.startLine === 2_000 && c.endLine === 2_001)).toBe(true);
    // The count of the appended part arrives from the index.
    await ui.emit("line-index-complete", { path, lineCount: 2_100, sizeBytes: 120, baseline: grown, grownFrom: first.stamp });
    await ui.settle();
    expect(ui.q(".quorlix-goto")).toBeNull();
    expect(ui.status()).toContain("Ln 2050, Col 1");
  });
});

describe("A file changed otherwise", { timeout: 120_000 }, () => {
  it("shows one notice naming the file; Reload opens it again at the nearest line; unsaved edits ask first", async () => {
    const file: { count: number; prefix?: string } = { count: 3_000 };
    const ui = await openHuge(file);
    // Go to line 1,500, then the file is rewritten under the tab.
    await ui.emit("menu-action", "goto-line");
    await act(async () => {
      const input = ui.q(".quorlix-goto-input") as HTMLInputElement;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "1500");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    await ui.settle();
    expect(ui.status()).toContain("Ln 1500, Col 1");
    bridge.on("get_line_range", () => {
      throw changedText;
    });
    // Each read tells again; the tab still shows one notice.
    await ui.key("End");
    await ui.key("End");
    const notices = ui.qa(".quorlix-disk-notice");
    expect(notices).toHaveLength(1);
    expect(notices[0].textContent).toContain("“app.log” changed on disk since this tab read it.");
    expect(ui.qa(".quorlix-toast")).toHaveLength(0);

    // Reload: the file is opened again, shorter now, and the view comes back at the same line.
    file.count = 2_800;
    file.prefix = "new";
    serveLog(file);
    bridge.on("open_file", () => openReply(path, huge, { lineCount: 2_800, indexComplete: true, baseline: grown }));
    const opens = bridge.callsOf("open_file").length;
    await ui.click(ui.button("Reload"));
    expect(bridge.callsOf("open_file")).toHaveLength(opens + 1);
    expect(ui.qa(".quorlix-disk-notice")).toHaveLength(0);
    expect(ui.status()).toContain("Ln 1500, Col 1");
    expect(ui.view().state.doc.lineAt(ui.view().state.selection.main.head).text).toBe("new 1499");

    // With unsaved edits, Reload asks the changed-on-disk question, without Overwrite for a window.
    await act(async () => ui.view().dispatch({ changes: { from: 0, insert: "typed " }, userEvent: "input.type" }));
    bridge.on("get_line_range", () => {
      throw changedText;
    });
    await ui.key("End");
    await ui.click(ui.button("Reload"));
    expect(ui.q("#quorlix-choice-title")!.textContent).toBe("“app.log” changed on disk");
    expect(ui.qa(".quorlix-modal-actions button").map((b) => b.textContent)).toEqual(["Cancel", "Reload from Disk"]);
    await ui.click(ui.button("Cancel"));
    expect(ui.view().state.doc.line(1).text.startsWith("typed ")).toBe(true);
    expect(ui.qa(".quorlix-disk-notice")).toHaveLength(1);
  });

  it("opening the path again and Reopen Closed Tab read the file as it is on disk", async () => {
    let text = "old first\nold second";
    let stamp = first;
    bridge.on("open_file", () => openReply(path, text.length, { baseline: stamp }));
    bridge.on("read_document", () => readReply(text, { baseline: stamp }));
    bridge.on("release_document", () => null);
    const ui = await mountApp();
    await ui.emit("open-files", [{ kind: "file", path }]);
    await ui.settle();
    expect(ui.view().state.doc.toString()).toBe("old first\nold second");

    text = "new first\nnew second\nnew third";
    stamp = grown;
    await ui.emit("open-files", [{ kind: "file", path }]);
    await ui.settle();
    expect(ui.qa(".quorlix-tab")).toHaveLength(1);
    expect(ui.view().state.doc.toString()).toBe(text);

    // With unsaved edits nothing is replaced: the notice offers Reload.
    await act(async () => ui.view().dispatch({ changes: { from: 0, insert: "mine " }, userEvent: "input.type" }));
    text = "newer";
    stamp = { stamp: "5:3.0:7", lossy: false };
    await ui.emit("open-files", [{ kind: "file", path }]);
    await ui.settle();
    expect(ui.view().state.doc.line(1).text).toBe("mine new first");
    expect(ui.qa(".quorlix-disk-notice")).toHaveLength(1);
    await ui.click(ui.button("Reload"));
    expect(ui.button("Overwrite")).toBeDefined();
    await ui.click(ui.button("Reload from Disk"));
    expect(ui.view().state.doc.toString()).toBe("newer");
    expect(ui.qa(".quorlix-disk-notice")).toHaveLength(0);

    // Closed clean and changed meanwhile: Reopen Closed Tab reads it again.
    await ui.emit("menu-action", "new-tab");
    await ui.emit("menu-action", "tab-1");
    await ui.emit("menu-action", "close-tab");
    text = "newest";
    await ui.emit("menu-action", "reopen-last-tab");
    await ui.settle();
    expect(ui.view().state.doc.toString()).toBe("newest");
  });
});

describe("Index events of another window's open", { timeout: 120_000 }, () => {
  it("go only to the tabs that show the version indexed", async () => {
    const ui = await openHuge({ count: 3_000 }, null);
    const rewritten = { stamp: "90:3.0:7", lossy: false };
    // Another window opened the path after another program rewrote it: its index is of that
    // version, whose count and progress this tab must not show as its own.
    await ui.emit("line-index-progress", {
      path, linesIndexed: 10, bytesScanned: 1, totalBytes: 2, percent: 40, baseline: rewritten,
    });
    await ui.emit("line-index-complete", { path, lineCount: 12, baseline: rewritten });
    await ui.settle();
    expect(ui.status().some((t) => t?.includes("of 12"))).toBe(false);
    expect(ui.status()).not.toContain("Indexing… 40%");
    // Its own version's count, and events that name no version (a save's), are its own.
    await ui.emit("line-index-progress", { path, linesIndexed: 10, bytesScanned: 1, totalBytes: 2, percent: 60, baseline: first });
    await ui.settle();
    expect(ui.status()).toContain("Indexing… 60%");
    await ui.emit("line-index-complete", { path, lineCount: 3_000 });
    await ui.settle();
    expect(ui.status().find((t) => t?.startsWith("Loaded"))).toMatch(/ of 3,000$/);
  });
});

describe("Find in a file that changed on disk", { timeout: 120_000 }, () => {
  const big = `${"ab".repeat(49)}\n`.repeat(22_000); // 2.2 M units: searched on disk though held whole

  async function openBig(query = "TRACE") {
    bridge.on("open_file", () => openReply(path, big.length, { baseline: first }));
    bridge.on("read_document", () => readReply(big, { baseline: first }));
    bridge.on("release_document", () => null);
    const ui = await mountApp();
    await ui.emit("open-files", [{ kind: "file", path }]);
    await ui.settle();
    await ui.emit("menu-action", "find");
    await act(async () => {
      const input = ui.q('.quorlix-find-replace-panel input[aria-label="Find"]') as HTMLInputElement;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, query);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    return ui;
  }

  it("never selects text that is not a match, and says why: changed on disk, or unsaved edits", async () => {
    const ui = await openBig();
    // A reply of another version (an engine that could not tell): line 1, column 0, 5 units.
    bridge.on("search_file", () => ({ matches: [{ start: 99, end: 104, line: 1, column: 0, lenUtf16: 5 }], nextOffset: null, nextResume: null }));
    await ui.click(ui.button("Find"));
    expect(bridge.callsOf("search_file").at(-1)).toMatchObject({ expectedBaseline: first });
    const selection = ui.view().state.selection.main;
    expect(selection.empty).toBe(true);
    expect(ui.q(".quorlix-find-replace-status")!.textContent).toBe(
      "1 / 1 — The file changed on disk since this tab read it. Reload to search the file as it is now.",
    );
    expect(ui.qa(".quorlix-disk-notice")).toHaveLength(1);
    // Replace on it replaces nothing and offers no save.
    await ui.click(ui.button("Replace"));
    expect(ui.view().state.doc.line(2).text.startsWith("abab")).toBe(true);
    expect(ui.q(".quorlix-find-replace-status")!.textContent).not.toContain("save");

    // With unsaved edits the same reply blames them.
    await act(async () => ui.view().dispatch({ changes: { from: 0, insert: "x" }, userEvent: "input.type" }));
    await ui.click(ui.button("Find"));
    expect(ui.view().state.selection.main.empty).toBe(true);
    expect(ui.q(".quorlix-find-replace-status")!.textContent).toContain("(unsaved edits?)");
  });

  it("a file that only grew is searched in the text the tab holds: the match is shown, and Reload is offered for the new lines", async () => {
    const ui = await openBig("abab");
    bridge.on("search_file", () => ({
      matches: [{ start: 99, end: 103, line: 1, column: 0, lenUtf16: 4 }],
      nextOffset: null,
      nextResume: null,
      grown: true,
    }));
    await ui.click(ui.button("Find"));
    const selection = ui.view().state.selection.main;
    expect([selection.from, selection.to]).toEqual([99, 103]);
    expect(ui.q(".quorlix-find-replace-status")!.textContent).toBe(
      "1 / 1 — The file grew on disk since this tab read it. Reload to search the new lines too.",
    );
    // Growth is not a change: the tab keeps its text and gets no notice.
    expect(ui.qa(".quorlix-disk-notice")).toHaveLength(0);
    expect(ui.qa(".quorlix-find-replace-panel button").filter((b) => b.textContent === "Reload")).toHaveLength(1);

    bridge.on("search_file", () => ({ matches: [], nextOffset: null, nextResume: null, grown: true }));
    await ui.click(ui.button("Find"));
    expect(ui.q(".quorlix-find-replace-status")!.textContent).toBe(
      "No matches. The file grew on disk since this tab read it. Reload to search the new lines too.",
    );
  });

  it("a search refused as changed says so and offers Reload, which reads the file again", async () => {
    const ui = await openBig();
    bridge.on("search_file", () => {
      throw `${path} was truncated by another program while it was open; open it again`;
    });
    await ui.click(ui.button("Find"));
    expect(ui.q(".quorlix-find-replace-status")!.textContent).toBe(
      "The file changed on disk since this tab read it. Reload to search the file as it is now.",
    );
    const reloads = ui.qa(".quorlix-find-replace-panel button").filter((b) => b.textContent === "Reload");
    expect(reloads).toHaveLength(1);
    bridge.on("read_document", () => readReply("TRACE only", { baseline: grown }));
    await ui.click(reloads[0]);
    expect(ui.view().state.doc.toString()).toBe("TRACE only");
    expect(ui.qa(".quorlix-disk-notice")).toHaveLength(0);
  });

  it("after a Reload the panel holds nothing of the version before: no status, no second Reload", async () => {
    const refused = () => {
      throw `${path} was changed by another program while it was open; open it again`;
    };
    const grew = () => ({ matches: [], nextOffset: null, nextResume: null, grown: true });
    const tooLarge = `file too large to load whole: 75560087 bytes exceeds the ${__QUORLIX_WHOLE_LOAD_LIMIT__}-byte full-load limit`;
    const cases = [
      // The log grew past the whole-load limit: Reload opens it as a window.
      { name: "grown past the limit, the panel's Reload", search: grew, reload: "panel", past: true },
      { name: "grown, the panel's Reload", search: grew, reload: "panel", past: false },
      { name: "changed, the panel's Reload", search: refused, reload: "panel", past: false },
      { name: "changed, the notice's Reload", search: refused, reload: "notice", past: false },
      { name: "changed past the limit, the notice's Reload", search: refused, reload: "notice", past: true },
    ];
    for (const c of cases) {
      const ui = await openBig();
      bridge.on("search_file", c.search);
      await ui.click(ui.button("Find"));
      expect(ui.q(".quorlix-find-replace-status")!.textContent, c.name).toContain("Reload to search");
      if (c.past) {
        bridge.on("read_document", () => {
          throw tooLarge;
        });
        bridge.on("open_file", () => openReply(path, huge, { lineCount: 3_000, indexComplete: true, baseline: grown }));
        serveLog({ count: 3_000 });
      } else {
        bridge.on("read_document", () => readReply(`TRACE only\n${big}`, { baseline: grown }));
      }
      const where = c.reload === "panel" ? ".quorlix-find-replace-panel button" : ".quorlix-disk-notice button";
      await ui.click(ui.qa(where).find((b) => b.textContent === "Reload"));
      expect(ui.view().state.doc.line(1).text, c.name).toBe(c.past ? "line 0" : "TRACE only");
      expect(ui.q(".quorlix-find-replace-status")!.textContent, c.name).toBe("");
      expect(ui.qa(".quorlix-find-replace-panel button").filter((b) => b.textContent === "Reload"), c.name).toHaveLength(0);
      // The next search names the version read again.
      bridge.on("search_file", () => ({ matches: [], nextOffset: null, nextResume: null }));
      await ui.click(ui.button("Find"));
      expect(bridge.callsOf("search_file").at(-1), c.name).toMatchObject({ expectedBaseline: grown });
      expect(ui.q(".quorlix-find-replace-status")!.textContent, c.name).toBe("No matches.");
      unmountApp();
    }
  });
});


