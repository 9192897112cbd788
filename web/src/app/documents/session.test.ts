import { describe, expect, it } from "vitest";
import { bridge, installBridge } from "../../testing/fakeBridge";
import { setup } from "./fixture";

installBridge();

describe("session restore", () => {
  it("main with entries [tabs, empty, tabs] opens one more window with restoreIndex 2; a missing file is a placeholder", async () => {
    const { tabs, session } = setup();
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
    await session.restoreSession("");
    expect(bridge.callsOf("open_new_window")).toEqual([{ restoreIndex: 2 }]);
    expect(tabs.tabs.map((t) => [t.title, t.mode, t.placeholder])).toEqual([
      ["notes.MD", "markdown", null],
      ["gone.txt (not found)", "plaintext", "not-found"],
    ]);
    expect(bridge.callsOf("report_window_state").at(-1)).toMatchObject({ label: "main", activeTabIndex: 0 });
    // A restored tab opens at its start, and the status bar (which shows the tab's cursor) says so.
    expect(tabs.tabs.map((t) => [t.cursorLine, t.cursorColumn])).toEqual([
      [1, 1],
      [1, 1],
    ]);
  });

  it("a file that grew past the whole-load limit comes back paged", async () => {
    const { tabs, session } = setup({ "/d/big.log": 70_000_000 });
    bridge.on("load_session", () => ({
      windows: [{ tabs: [{ path: "/d/big.log", cursorLine: 1, cursorColumn: 1, scrollTop: 0, mode: "plaintext", exists: true }], activeTabIndex: 0 }],
    }));
    bridge.on("read_document", () => {
      throw `file too large to load whole: 70000000 bytes, limit ${__QUORLIX_WHOLE_LOAD_LIMIT__}`;
    });
    await session.restoreSession("");
    expect(tabs.tabs).toHaveLength(1);
    expect(tabs.tabs[0]).toMatchObject({ path: "/d/big.log", degraded: true });
  });

  it("a window made by New Window restores nothing", async () => {
    const { session } = setup({}, "window-3");
    await session.restoreSession("");
    expect(bridge.callsOf("load_session")).toHaveLength(0);
    expect(session.restoreFinished()).toBe(true);
  });
});
