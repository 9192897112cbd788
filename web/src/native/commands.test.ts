import { describe, expect, it } from "vitest";
import { bridge, flush, installBridge } from "../testing/fakeBridge";
import * as native from "./index";

installBridge();

const fmt = { encoding: "utf-8", lineEnding: "LF" };
const baseline = { stamp: "12:34:56", lossy: false };
const opts = { isRegex: false, caseSensitive: true, wholeWord: false };

describe("command wrappers send exactly the documented argument keys", () => {
  const cases: [string, () => Promise<unknown> | void, string, Record<string, unknown>][] = [
    ["open_file", () => native.openFile("/a.txt"), "open_file", { path: "/a.txt" }],
    ["read_document", () => native.readDocument("/a.txt"), "read_document", { path: "/a.txt" }],
    ["release_document", () => native.releaseDocument("/a.txt"), "release_document", { path: "/a.txt" }],
    [
      "save_file whole with baseline",
      () => native.saveFile({ path: "/a", content: "x", format: fmt, options: { overwrite: true }, expectedBaseline: baseline }),
      "save_file",
      { path: "/a", content: "x", format: fmt, options: { overwrite: true }, expectedBaseline: baseline },
    ],
    [
      "save_file without baseline leaves the key out",
      () => native.saveFile({ path: "/a", content: "x", format: fmt, options: {}, expectedBaseline: null as never }),
      "save_file",
      { path: "/a", content: "x", format: fmt, options: {} },
    ],
    [
      "save_file of a window sends no options",
      () =>
        native.saveFile({
          path: "/a",
          content: "x",
          format: fmt,
          options: { overwrite: true },
          window: { startLine: 4, endLine: 6, expectedLines: ["a", "b"] },
          expectedBaseline: baseline,
        }),
      "save_file",
      { path: "/a", content: "x", format: fmt, window: { startLine: 4, endLine: 6, expectedLines: ["a", "b"] }, expectedBaseline: baseline },
    ],
    ["get_line_range", () => native.getLineRange("/a", 10, 20), "get_line_range", { path: "/a", startLine: 10, endLine: 20 }],
    ["detect_language never sends override", () => native.detectLanguage("/a.rs"), "detect_language", { path: "/a.rs" }],
    [
      "get_syntax_highlights without range",
      () => native.getSyntaxHighlights("doc-1", "fn main() {}"),
      "get_syntax_highlights",
      { path: "doc-1", source: "fn main() {}" },
    ],
    [
      "get_syntax_highlights with range and override",
      () => native.getSyntaxHighlights("/a", "x", { startByte: 0, endByte: 1 }, "Rust"),
      "get_syntax_highlights",
      { path: "/a", source: "x", startByte: 0, endByte: 1, languageOverride: "Rust" },
    ],
    ["forget_syntax_state", () => native.forgetSyntaxState("/a"), "forget_syntax_state", { path: "/a" }],
    [
      "search_file with defaults",
      () => native.searchFile("/a", "q", opts),
      "search_file",
      { path: "/a", query: "q", options: opts, startOffset: 0, maxMatches: 200, resume: null },
    ],
    [
      "replace_in_buffer",
      () => native.replaceInBuffer("abc", "b", opts, "x", 0, true),
      "replace_in_buffer",
      { content: "abc", query: "b", options: opts, replacement: "x", startAt: 0, replaceAll: true },
    ],
    [
      "report_window_state",
      () => native.reportWindowState("main", [], 0),
      "report_window_state",
      { label: "main", tabs: [], activeTabIndex: 0 },
    ],
    ["save_session", () => native.saveSession(), "save_session", {}],
    ["load_session", () => native.loadSession(), "load_session", {}],
    ["open_new_window plain", () => native.openNewWindow(), "open_new_window", {}],
    ["open_new_window restoring", () => native.openNewWindow(2), "open_new_window", { restoreIndex: 2 }],
    ["take_pending_open_files", () => native.takePendingOpenFiles(), "take_pending_open_files", {}],
    ["make_default_app", () => native.makeDefaultApp(["markdown"]), "make_default_app", { ids: ["markdown"] }],
    ["sync_theme_menu", () => native.syncThemeMenu("light"), "sync_theme_menu", { theme: "light" }],
    [
      "sync_view_menu",
      () => native.syncViewMenu(true, false, 80),
      "sync_view_menu",
      { wordWrap: true, ruler: false, rulerColumn: 80 },
    ],
    ["update_check", () => native.updateCheck(true), "update_check", { manual: true }],
    ["quit_cancelled", () => native.quitCancelled(), "quit_cancelled", {}],
    ["complete_path", () => native.completePath("~/d"), "complete_path", { input: "~/d" }],
    ["resolve_open_path", () => native.resolveOpenPath("~/d.md"), "resolve_open_path", { input: "~/d.md" }],
  ];
  it.each(cases)("%s", async (_name, call, cmd, args) => {
    await Promise.resolve(call())?.catch?.(() => {});
    await flush();
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it("export_document spreads the export record", async () => {
    const request = {
      source: "# a",
      title: "a.md",
      mode: "markdown",
      format: "pdf",
      outPath: "/tmp/a.pdf",
      codeFont: "mono",
      locale: "en-US",
      tableWidths: [],
    };
    await native.exportDocument(request).catch(() => {});
    expect(bridge.calls).toEqual([{ cmd: "export_document", args: request }]);
  });

  it("update_download passes a channel by its marker text", async () => {
    bridge.on("update_download", () => null);
    await native.updateDownload(() => {});
    const args = bridge.callsOf("update_download")[0];
    expect(args.onEvent).toMatch(/^__CHANNEL__:\d+$/);
  });
});

describe("failures", () => {
  it.each([
    ["/l/a.log was changed by another program while it was open; open it again", true],
    ["/l/a.log was truncated by another program while it was open; open it again", true],
    ["/l/a.log was overwritten by an export from Quorlix while it was open; open it again", true],
    ["CHANGED_ON_DISK: the file changed", true],
    ["Input/output error (os error 5)", false],
    ["No such file or directory (os error 2)", false],
  ])("%s tells of another version on disk: %s", (text, changed) => {
    expect(native.isChangedOnDisk(text)).toBe(changed);
    expect(native.isChangedOnDisk(new Error(text))).toBe(changed);
  });

  it("are swallowed only by the polishing wrappers", async () => {
    for (const cmd of ["release_document", "sync_theme_menu", "sync_view_menu", "quit_cancelled", "set_menu_accelerators"])
      bridge.on(cmd, () => {
        throw "menu gone";
      });
    await expect(native.releaseDocument("/a")).resolves.toBeUndefined();
    expect(() => native.syncThemeMenu("dark")).not.toThrow();
    expect(() => native.syncViewMenu(true, true, 60)).not.toThrow();
    expect(() => native.quitCancelled()).not.toThrow();
    await expect(native.setMenuAccelerators({ save: "Super+KeyS" })).resolves.toEqual([]);
    await flush();
  });

  it("pass the command's text on unchanged everywhere else", async () => {
    bridge.on("open_file", () => {
      throw "No such file or directory (os error 2)";
    });
    await expect(native.openFile("/nope")).rejects.toBe("No such file or directory (os error 2)");
    bridge.on("save_session", () => {
      throw "disk full";
    });
    await expect(native.saveSession()).rejects.toBe("disk full");
  });

  it("set_menu_accelerators answers the rejected ids", async () => {
    bridge.on("set_menu_accelerators", () => ["goto-line"]);
    await expect(native.setMenuAccelerators({ "goto-line": "Control+KeyG" })).resolves.toEqual(["goto-line"]);
  });

  it("the too-large test and the page's own error form", () => {
    expect(native.isTooLargeToLoadWhole(`file too large to load whole: 70000000 bytes over ${__QUORLIX_WHOLE_LOAD_LIMIT__}`)).toBe(true);
    expect(native.isTooLargeToLoadWhole("permission denied")).toBe(false);
    expect(native.errorText(new Error("boom"))).toBe("Error: boom");
    expect(native.errorText("CHANGED_ON_DISK: x")).toBe("CHANGED_ON_DISK: x");
  });

  it("a missing bridge rejects instead of throwing", async () => {
    delete window.__QUORLIX_INTERNALS__;
    await expect(native.openFile("/a")).rejects.toMatch(/^Error: /);
  });
});

describe("event subscriptions", () => {
  it("hand the handler the payload alone and unsubscribe through the host", async () => {
    const seen: string[] = [];
    const unlisten = await native.onMenuAction((id) => seen.push(id));
    expect(bridge.callsOf("plugin:event|listen")[0]).toMatchObject({ event: "menu-action", target: { kind: "Any" } });
    await bridge.emit("menu-action", "new-tab");
    expect(seen).toEqual(["new-tab"]);
    unlisten();
    await flush();
    expect(bridge.callsOf("plugin:event|unlisten")).toEqual([{ event: "menu-action", eventId: 1 }]);
    await bridge.emit("menu-action", "save");
    expect(seen).toEqual(["new-tab"]);
  });

  it("a component that went away before confirmation unsubscribes on arrival", async () => {
    let confirm!: (id: number) => void;
    const original = bridge.invoke;
    bridge.invoke = (cmd, args) =>
      cmd === "plugin:event|listen" ? new Promise((r) => (confirm = r as (id: number) => void)) : original(cmd, args);
    const cleanup = native.subscribeFor(native.onLineIndexComplete(() => {}));
    cleanup();
    confirm(7);
    await flush();
    expect(bridge.callsOf("plugin:event|unlisten")).toEqual([{ event: "line-index-complete", eventId: 7 }]);
  });

  it("drag and drop reports the paths of drops only", async () => {
    const { onDragDrop } = await native.currentWindow();
    const drops: string[][] = [];
    await onDragDrop((paths) => drops.push(paths));
    await bridge.emit("quorlix://drag-drop", { type: "enter" });
    await bridge.emit("quorlix://drag-drop", { type: "over" });
    await bridge.emit("quorlix://drag-drop", { type: "drop", paths: ["/a.md", "/b.txt"] });
    await bridge.emit("quorlix://drag-drop", { type: "leave" });
    expect(drops).toEqual([["/a.md", "/b.txt"]]);
  });

  it("a close request destroys the window unless the handler prevents it", async () => {
    const { onCloseRequested } = await native.currentWindow();
    let prevent = true;
    await onCloseRequested((event) => {
      if (prevent) event.preventDefault();
    });
    await bridge.emit("quorlix://close-requested", {});
    expect(bridge.callsOf("plugin:window|destroy")).toHaveLength(0);
    prevent = false;
    await bridge.emit("quorlix://close-requested", {});
    expect(bridge.callsOf("plugin:window|destroy")).toHaveLength(1);
  });

  it("dialogs send the documented options", async () => {
    const { openFileDialog, saveFileDialog } = await native.dialogs();
    await openFileDialog();
    await saveFileDialog("/tmp/a.md", [{ name: "Markdown", extensions: ["md"] }]);
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { options: { multiple: false, directory: false } },
      { options: { defaultPath: "/tmp/a.md", filters: [{ name: "Markdown", extensions: ["md"] }] } },
    ]);
  });
});

describe("message channels", () => {
  it("deliver in numbered order and unregister after the end marker", async () => {
    const got: unknown[] = [];
    const channel = new native.MessageChannel<number>((m) => got.push(m));
    const deliver = (d: unknown) => bridge.callbacks.get(channel.id)!(d);
    deliver({ index: 1, message: 20 });
    expect(got).toEqual([]);
    deliver({ index: 0, message: 10 });
    expect(got).toEqual([10, 20]);
    deliver({ index: 3, end: true });
    expect(bridge.callbacks.has(channel.id)).toBe(true);
    deliver({ index: 2, message: 30 });
    expect(got).toEqual([10, 20, 30]);
    expect(bridge.callbacks.has(channel.id)).toBe(false);
  });
});
