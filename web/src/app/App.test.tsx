import { afterEach, describe, expect, it, vi } from "vitest";
import { bridge, createAppBridge, flush, installBridge } from "../testing/fakeBridge";
import { act, render, type Rendered } from "../testing/render";
import { SettingsStore } from "../settings";
import { setShortcutRecording } from "../shortcuts";
import { App } from "./App";
import { openReply, readReply } from "./documents/fixture";

let rendered: Rendered | null = null;

installBridge(createAppBridge);
afterEach(() => {
  rendered?.unmount();
  rendered = null;
  vi.useRealTimers();
});

async function mount(settings = new SettingsStore(null)) {
  rendered = render(<App settings={settings} />);
  await act(() => flush());
  const q = (sel: string) => rendered!.container.querySelector(sel) as HTMLElement | null;
  const qa = (sel: string) => [...rendered!.container.querySelectorAll(sel)] as HTMLElement[];
  const button = (label: string) => qa("button").find((b) => b.textContent === label)!;
  const emit = (event: string, payload: unknown) => act(() => bridge.emit(event, payload));
  return { q, qa, button, emit };
}

describe("App", () => {
  it("starts with one untitled tab, the editor and the status bar", async () => {
    const { qa, q } = await mount();
    expect(qa(".quorlix-tab-title").map((e) => e.textContent)).toEqual(["Untitled"]);
    expect(q(".quorlix-editor-pane .cm-editor")).not.toBeNull();
    expect(qa(".quorlix-status-item").map((e) => e.textContent)).toEqual(
      expect.arrayContaining(["UTF-8", "LF", "Ln 1, Col 1", "0 B"]),
    );
    expect(bridge.callsOf("sync_view_menu")[0]).toEqual({ wordWrap: true, ruler: false, rulerColumn: 60 });
    expect(bridge.callsOf("set_menu_accelerators")).toHaveLength(1);
    expect(bridge.callsOf("report_window_state")[0]).toMatchObject({ label: "main", activeTabIndex: 0 });
  });

  it("menu actions reach the dispatcher; index events reach the tabs of the file", async () => {
    const { qa, emit } = await mount();
    await emit("menu-action", "new-tab");
    await emit("menu-action", "new-tab");
    expect(qa(".quorlix-tab")).toHaveLength(3);
    expect(qa(".quorlix-tab")[2].getAttribute("data-active")).toBe("true");
    await emit("menu-action", "tab-1");
    expect(qa(".quorlix-tab")[0].getAttribute("data-active")).toBe("true");
    await emit("menu-action", "set-theme-light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(bridge.callsOf("sync_theme_menu")).toEqual([{ theme: "light" }]);
  });

  it("a stored shortcut left out keeps the action's defaults, and the user sees a notice", async () => {
    const stored = new Map([["quorlix-keybindings", '{"save": ["Ctrl+keyS"]}']]);
    const settings = new SettingsStore({ getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => void stored.set(k, v) });
    const { qa } = await mount(settings);
    expect(bridge.callsOf("set_menu_accelerators")[0].accelerators).toMatchObject({ save: "Control+KeyS" });
    const toasts = qa(".quorlix-toast-error .quorlix-toast-message").map((e) => e.textContent);
    expect(toasts).toEqual(['Ignored the stored shortcut "Ctrl+keyS" (it names no key) of Save. Save keeps its default shortcuts.']);
  });

  it("keys and the menu follow the user's bindings; a recording silences both", async () => {
    const settings = new SettingsStore(null);
    settings.setBindings("new-tab", ["Ctrl+KeyJ"]);
    const { qa } = await mount(settings);
    expect(bridge.callsOf("set_menu_accelerators")[0].accelerators).toMatchObject({ "new-tab": "Control+KeyJ", save: "Control+KeyS", bold: "Control+KeyB" });
    const press = async (code: string) => {
      const event = new KeyboardEvent("keydown", { code, key: code, ctrlKey: true, bubbles: true, cancelable: true });
      await act(async () => void document.body.dispatchEvent(event));
      return event.defaultPrevented;
    };
    expect(await press("KeyT")).toBe(false);
    expect(await press("KeyJ")).toBe(true);
    expect(qa(".quorlix-tab")).toHaveLength(2);
    setShortcutRecording(true);
    try {
      expect(await press("KeyJ")).toBe(false);
      expect(qa(".quorlix-tab")).toHaveLength(2);
      // Another window's change while recording must not give the menu its keys back early.
      await act(async () => settings.setBindings("save", ["Ctrl+KeyK"]));
      expect(bridge.callsOf("set_menu_accelerators")).toHaveLength(1);
    } finally {
      setShortcutRecording(false);
    }
    await act(async () => settings.setBindings("new-tab", []));
    const last = bridge.callsOf("set_menu_accelerators").at(-1)!.accelerators as Record<string, string | null>;
    expect(last).toMatchObject({ "new-tab": null, save: "Control+KeyK" });
    expect(await press("KeyJ")).toBe(false);
  });

  it("the Export As menu exports the active tab and shows where it went", async () => {
    const { q, emit } = await mount();
    bridge.on("plugin:dialog|save", () => "/tmp/Untitled.png");
    bridge.on("export_document", () => null);
    await emit("menu-action", "export-png");
    // The save dialog's module is loaded on first use, which a busy machine may take a while for.
    await vi.waitFor(async () => {
      await act(() => flush());
      expect(q(".quorlix-toast")?.textContent).toContain("Exported to /tmp/Untitled.png");
    }, { timeout: 30_000 });
    expect(bridge.callsOf("plugin:dialog|save")[0]).toEqual({
      options: { defaultPath: "Untitled.png", filters: [{ name: "PNG Image", extensions: ["png"] }] },
    });
    expect(bridge.callsOf("export_document")[0]).toMatchObject({
      title: "Untitled",
      mode: "plaintext",
      format: "png",
      outPath: "/tmp/Untitled.png",
    });
    expect(q(".quorlix-toast")?.textContent).toContain("Exported to /tmp/Untitled.png");
  });

  it("closing the only tab asks the window to close", async () => {
    await mount();
    await act(async () => {
      (document.querySelector('[aria-label="Close Untitled"]') as HTMLElement).click();
      await flush();
    });
    expect(bridge.callsOf("plugin:window|close")).toHaveLength(1);
  });

  it("a window close with two dirty tabs: Don’t Save, then Cancel keeps the second and calls quit_cancelled", async () => {
    const { qa, emit, button } = await mount();
    await emit("menu-action", "new-tab");
    await emit("menu-action", "new-tab");
    // Make tabs 1 and 2 dirty by typing into them.
    for (const index of [0, 1]) {
      await act(async () => qa(".quorlix-tab")[index].click());
      await act(async () => {
        const { EditorView } = await import("@codemirror/view");
        const view = EditorView.findFromDOM(document.querySelector(".cm-editor") as HTMLElement)!;
        view.dispatch({ changes: { from: 0, insert: `text ${index}` }, userEvent: "input.type" });
      });
    }
    expect(qa(".quorlix-tab-dirty")).toHaveLength(2);
    await emit("quorlix://close-requested", {});
    expect(document.querySelector("#quorlix-unsaved-title")!.textContent).toBe("Save changes to “Untitled”?");
    await act(async () => {
      button("Don’t Save").click();
      await flush();
    });
    expect(qa(".quorlix-tab")).toHaveLength(2);
    await act(async () => {
      button("Cancel").click();
      await flush();
    });
    expect(qa(".quorlix-tab")).toHaveLength(2);
    expect(qa(".quorlix-tab-dirty")).toHaveLength(1);
    expect(bridge.callsOf("quit_cancelled")).toHaveLength(1);
    expect(bridge.callsOf("plugin:window|destroy")).toHaveLength(0);
  });

  it("all-clean tabs close within 2 s even when save_session never answers", async () => {
    bridge.on("save_session", () => new Promise(() => {}));
    await mount();
    vi.useFakeTimers();
    await act(async () => {
      void bridge.emit("quorlix://close-requested", {});
      await vi.advanceTimersByTimeAsync(1999);
    });
    expect(bridge.callsOf("plugin:window|destroy")).toHaveLength(0);
    expect(bridge.callsOf("save_session")).toHaveLength(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(bridge.callsOf("plugin:window|destroy")).toHaveLength(1);
  });
});

describe("Line index events", () => {
  it("reach the tabs of their file; an index that ended without a count ends the wait and says why", async () => {
    const path = "/var/log/big.log";
    const reason = `${path} was truncated by another program while it was open; open it again`;
    bridge.on("take_pending_open_files", () => [{ kind: "file", path }]);
    bridge.on("open_file", () => openReply(path, 100 * 1024 * 1024, { baseline: { stamp: "1:2:3", lossy: false } }));
    bridge.on("get_line_range", (args) => ({
      startLine: args.startLine,
      endLine: args.endLine,
      lines: Array.from({ length: (args.endLine as number) - (args.startLine as number) }, (_, i) => `line ${i}`),
    }));
    const { q, qa, emit } = await mount();
    await act(() => flush());
    expect(qa(".quorlix-tab-title").map((e) => e.textContent)).toEqual(["big.log"]);
    const status = () => qa(".quorlix-status-item").map((e) => e.textContent);
    await emit("line-index-progress", { path, linesIndexed: 10, bytesScanned: 5, totalBytes: 100, percent: 5 });
    expect(status()).toContain("Indexing… 5%");

    await emit("line-index-complete", { path, lineCount: null, error: reason });
    expect(status()).not.toContain("Indexing… 5%");
    expect(q(".quorlix-status-indexing-stopped")!.title).toBe(reason);
    expect(status()).toContain("Loaded 1–500");
    await emit("menu-action", "goto-line");
    expect(q("#quorlix-goto-hint")!.textContent).toBe("Line count unknown — any line number is accepted");

    // A new indexer (the file opened again, say) clears the stop; its count ends the wait.
    await emit("line-index-progress", { path, linesIndexed: 10, bytesScanned: 5, totalBytes: 100, percent: 5 });
    expect(q(".quorlix-status-indexing-stopped")).toBeNull();
    await emit("line-index-complete", { path, lineCount: 1234 });
    expect(status()).toContain("Loaded 1–500 of 1,234");
    expect(status().some((t) => t?.startsWith("Indexing"))).toBe(false);
  });
});

describe("Go to Line", () => {
  it("moves the cursor, shows entry errors in place and closes on Escape", async () => {
    const { q, qa, emit } = await mount();
    await act(async () => {
      const { EditorView } = await import("@codemirror/view");
      const view = EditorView.findFromDOM(document.querySelector(".cm-editor") as HTMLElement)!;
      view.dispatch({ changes: { from: 0, insert: "one\ntwo\nthree" }, userEvent: "input.type" });
    });
    await emit("menu-action", "goto-line");
    const input = q(".quorlix-goto-input") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    expect(q("#quorlix-goto-hint")!.textContent).toBe("Line 1–3, optionally :column");
    const typeAndEnter = async (value: string) =>
      act(async () => {
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        setter.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
        await flush();
      });
    await typeAndEnter("9");
    expect(q("#quorlix-goto-hint")!.textContent).toBe("Line 9 is past the end (last line is 3).");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    await typeAndEnter("2:3");
    expect(q(".quorlix-goto")).toBeNull();
    expect(qa(".quorlix-status-item").map((e) => e.textContent)).toContain("Ln 2, Col 3");
    await emit("menu-action", "goto-line");
    await act(async () => {
      (q(".quorlix-goto-input") as HTMLInputElement).dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(q(".quorlix-goto")).toBeNull();
  });
});

describe("App: Replace All on a document searched on disk", () => {
  it("replaces in the editor as one undoable change, and refuses with a toast when the text changed meanwhile", async () => {
    // 2,150,000 units: searched on disk though loaded whole. Long lines: a line costs the editor
    // far more in the test's DOM than its characters do.
    const big = `ab${"-".repeat(997)}\n`.repeat(2_150);
    bridge.on("open_file", ({ path }) => openReply(path as string, big.length));
    bridge.on("read_document", () => readReply(big));
    bridge.on("release_document", () => null);
    const { q, emit } = await mount();
    await emit("open-files", [{ kind: "file", path: "/d/big.txt" }]);
    await act(() => flush());
    await emit("menu-action", "find");
    expect(q(".quorlix-find-replace-panel")).not.toBeNull();
    const { EditorView } = await import("@codemirror/view");
    const { undoDepth } = await import("@codemirror/commands");
    const view = EditorView.findFromDOM(document.querySelector(".cm-editor") as HTMLElement)!;
    const setValue = (label: string, value: string) =>
      act(() => {
        const input = q(`input[aria-label="${label}"]`) as HTMLInputElement;
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    setValue("Find", "b");
    setValue("Replace with", "c");
    let release: (v: unknown) => void = () => {};
    bridge.on("replace_in_buffer", ({ content }) => new Promise((r) => (release = () => r({ content: (content as string).replaceAll("b", "c"), replacedCount: 2_150, nextMatchOffset: null }))));
    const replaceAll = () => [...document.querySelectorAll("button")].find((b) => b.textContent === "Replace All")!;

    await act(async () => replaceAll().click());
    await act(async () => view.dispatch({ changes: { from: 0, insert: "x" }, userEvent: "input.type" }));
    await act(async () => {
      release(null);
      await flush();
    });
    const refused = "The document changed while Replace All was running, so nothing was replaced. Run Replace All again.";
    expect(q(".quorlix-find-replace-status")!.textContent).toBe(refused);
    expect(q('.quorlix-toast[role="alert"]')!.textContent).toContain(refused);
    expect(view.state.doc.sliceString(0, 3)).toBe("xab");

    const depth = undoDepth(view.state);
    await act(async () => replaceAll().click());
    await act(async () => {
      release(null);
      await flush();
    });
    expect(q(".quorlix-find-replace-status")!.textContent).toBe("Replaced 2150 occurrences.");
    expect(view.state.doc.sliceString(0, 3)).toBe("xac");
    expect(view.state.doc.line(2).text.slice(0, 2)).toBe("ac");
    expect(undoDepth(view.state)).toBe(depth + 1);
    // A 2 MB text in the test's DOM takes seconds alone, and several times that on a busy machine.
  }, 240_000);
});

describe("App: the editor's own search panel", () => {
  async function mountWithText(text: string) {
    const m = await mount();
    const { EditorView } = await import("@codemirror/view");
    const view = EditorView.findFromDOM(document.querySelector(".cm-editor") as HTMLElement)!;
    await act(async () => view.dispatch({ changes: { from: 0, insert: text }, userEvent: "input.type" }));
    const press = (code: string, init: KeyboardEventInit = {}) =>
      act(async () => {
        (document.activeElement ?? document.body).dispatchEvent(
          new KeyboardEvent("keydown", { code, key: code, bubbles: true, cancelable: true, ...init }),
        );
        await flush();
      });
    const field = () => m.q(".cm-search input[name=search]") as HTMLInputElement | null;
    const search = (query: string) =>
      act(async () => {
        field()!.value = query;
        field()!.dispatchEvent(new Event("change"));
      });
    // A click in the text: the keyboard goes back to the document, the cursor to `at`.
    const clickText = (at: number) =>
      act(async () => {
        view.focus();
        view.dispatch({ selection: { anchor: at } });
      });
    return { ...m, view, press, field, search, clickText };
  }

  it("F3 and Shift+F3 select the next and previous match and leave the keyboard in the text", async () => {
    const { view, press, field, search, clickText } = await mountWithText("one two\none two\none");
    await press("KeyF", { key: "f", ctrlKey: true });
    await search("two");
    await clickText(0);
    expect(document.activeElement).toBe(view.contentDOM);

    const selected = () => [view.state.selection.main.from, view.state.selection.main.to];
    await press("F3");
    expect(selected()).toEqual([4, 7]);
    expect(document.activeElement).toBe(view.contentDOM);
    await press("F3");
    expect(selected()).toEqual([12, 15]);
    expect(document.activeElement).toBe(view.contentDOM);
    await press("F3", { shiftKey: true });
    expect(selected()).toEqual([4, 7]);
    expect(document.activeElement).toBe(view.contentDOM);
    expect(field()!.value).toBe("two");
  });

  it("F3 opens a closed panel without taking the keyboard from the text, and keeps the query", async () => {
    const { view, press, field, search, clickText } = await mountWithText("one two\none two\none");
    await press("KeyF", { key: "f", ctrlKey: true });
    await search("O");
    await press("Escape", { key: "Escape" });
    expect(field()).toBeNull();
    await clickText(1);
    await press("F3");
    expect(field()!.value).toBe("O");
    expect([view.state.selection.main.from, view.state.selection.main.to]).toEqual([6, 7]);
    expect(document.activeElement).toBe(view.contentDOM);
  });

  it("closing the panel with its own button releases the toolbar's Find toggle; one click opens it again", async () => {
    const { q, emit, field } = await mountWithText("# Notes\n\nsome text");
    await emit("menu-action", "toggle-mode");
    const toggle = () => q('button[aria-label="Find and replace"]')!;
    await act(async () => toggle().click());
    expect(field()).not.toBeNull();
    expect(toggle().getAttribute("aria-pressed")).toBe("true");

    await act(async () => (q('.cm-search button[name="close"]') as HTMLElement).click());
    expect(field()).toBeNull();
    expect(toggle().getAttribute("aria-pressed")).toBe("false");
    await act(async () => toggle().click());
    expect(field()).not.toBeNull();
    expect(toggle().getAttribute("aria-pressed")).toBe("true");

    // Escape and the toggle close it as well.
    await act(async () => void field()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect(field()).toBeNull();
    expect(toggle().getAttribute("aria-pressed")).toBe("false");
    await act(async () => toggle().click());
    await act(async () => toggle().click());
    expect(field()).toBeNull();
    expect(toggle().getAttribute("aria-pressed")).toBe("false");
  });

  it("the window holds one query and one set of options, which every tab's panel shows, open or closed", async () => {
    const { view, emit, press, field, search, clickText } = await mountWithText("plain one\nplain one");
    await press("KeyF", { key: "f", ctrlKey: true });
    await search("plain");
    await press("Escape", { key: "Escape" });
    await emit("menu-action", "new-tab");
    await act(async () => view.dispatch({ changes: { from: 0, insert: "one plain" }, userEvent: "input.type" }));
    await press("KeyF", { key: "f", ctrlKey: true });
    expect(field()!.value).toBe("plain");
    await search("one");
    // An option ticked in one panel is ticked in every panel.
    await act(async () => (document.querySelector(".cm-search input[name=case]") as HTMLInputElement).click());
    await press("Escape", { key: "Escape" });

    await emit("menu-action", "tab-1");
    await clickText(0);
    // F3 with the panel closed finds the window's query, and opens the panel showing it.
    await press("F3");
    expect([view.state.selection.main.from, view.state.selection.main.to]).toEqual([6, 9]);
    expect(field()!.value).toBe("one");
    expect((document.querySelector(".cm-search input[name=case]") as HTMLInputElement).checked).toBe(true);
    expect(document.activeElement).toBe(view.contentDOM);
    await press("Escape", { key: "Escape" });
    await press("KeyF", { key: "f", ctrlKey: true });
    expect(field()!.value).toBe("one");
  });

  it("the large-file panel and the editor's panel show the same query and options, both ways", async () => {
    bridge.on("open_file", ({ path }) => openReply(path as string, __QUORLIX_WHOLE_LOAD_LIMIT__ + 1));
    bridge.on("get_line_range", ({ startLine, endLine }) => ({
      startLine,
      endLine,
      lines: Array.from({ length: (endLine as number) - (startLine as number) }, (_, i) => `line ${i + (startLine as number)}`),
    }));
    bridge.on("release_document", () => null);
    const { q, emit, press, field, search } = await mountWithText("one two");
    await emit("menu-action", "new-tab");
    await emit("open-files", [{ kind: "file", path: "/d/big.log" }]);
    await act(() => flush());
    await emit("menu-action", "tab-1");
    await press("KeyF", { key: "f", ctrlKey: true });
    await search("two");
    await act(async () => (document.querySelector(".cm-search input[name=word]") as HTMLInputElement).click());

    await emit("menu-action", "tab-3");
    const diskField = () => q('.quorlix-find-replace-panel input[aria-label="Find"]') as HTMLInputElement;
    const box = (label: string) =>
      [...document.querySelectorAll(".quorlix-find-replace-options label")].find((l) => l.textContent === label)!.querySelector("input")!;
    expect(diskField().value).toBe("two");
    expect([box("Regex").checked, box("Case sensitive").checked, box("Whole word").checked]).toEqual([false, false, true]);
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(diskField(), "line 4");
      diskField().dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => box("Regex").click());
    // Closed with its own button: the keyboard goes back to the text.
    await act(async () => (q('button[aria-label="Close find/replace"]') as HTMLElement).click());
    expect(q(".quorlix-find-replace-panel")).toBeNull();
    const { EditorView } = await import("@codemirror/view");
    const view = EditorView.findFromDOM(document.querySelector(".cm-editor") as HTMLElement)!;
    expect(document.activeElement).toBe(view.contentDOM);

    await emit("menu-action", "tab-1");
    await press("KeyF", { key: "f", ctrlKey: true });
    expect(field()!.value).toBe("line 4");
    const checked = (name: string) => (document.querySelector(`.cm-search input[name=${name}]`) as HTMLInputElement).checked;
    expect([checked("re"), checked("case"), checked("word")]).toEqual([true, false, true]);
  });

  it("closing the panel with the toolbar's toggle gives the keyboard back to the text", async () => {
    const { q, emit, field, view } = await mountWithText("# Notes\n\nsome text");
    await emit("menu-action", "toggle-mode");
    const toggle = () => q('button[aria-label="Find and replace"]')!;
    await act(async () => toggle().click());
    expect(field()).not.toBeNull();
    // A click on the toggle puts the keyboard on the button first, as a click does.
    await act(async () => {
      toggle().focus();
      toggle().click();
    });
    expect(field()).toBeNull();
    expect(document.activeElement).toBe(view.contentDOM);
  });

  it("the toggle is pressed exactly while the panel shows, across preview, mode and tab switches", async () => {
    const { q, emit, field, search } = await mountWithText("# Notes\n\nsome text");
    await emit("menu-action", "toggle-mode");
    const toggle = () => q('button[aria-label="Find and replace"]');
    const shown = () => [toggle()?.getAttribute("aria-pressed") ?? "no toolbar", field()?.value ?? "no panel"];
    await act(async () => toggle()!.click());
    await search("text");
    field()!.focus();
    expect(shown()).toEqual(["true", "text"]);

    // Each swaps the editor state under the panel; the panel stays, with its query and the keyboard.
    // Plain text has no toolbar, but the panel is the window's and stays open there as well.
    for (const [action, pressed] of [
      ["toggle-preview", "true"],
      ["toggle-preview", "true"],
      ["toggle-mode", "no toolbar"],
      ["toggle-mode", "true"],
    ]) {
      await emit("menu-action", action);
      expect(shown(), action).toEqual([pressed, "text"]);
      expect(document.activeElement, action).toBe(field());
    }
    // Closed in preview, it stays closed when preview ends, and one click opens it.
    await emit("menu-action", "toggle-preview");
    await act(async () => toggle()!.click());
    expect(shown()).toEqual(["false", "no panel"]);
    await emit("menu-action", "toggle-preview");
    expect(shown()).toEqual(["false", "no panel"]);
    await act(async () => toggle()!.click());
    expect(shown()[0]).toBe("true");
    await search("text");

    // Another tab, Markdown too: the panel goes along; closed there, the first tab's cached state
    // does not bring its panel back.
    await emit("menu-action", "new-tab");
    await emit("menu-action", "toggle-mode");
    expect(shown()).toEqual(["true", "text"]);
    await act(async () => toggle()!.click());
    expect(shown()).toEqual(["false", "no panel"]);
    await emit("menu-action", "tab-1");
    expect(shown()).toEqual(["false", "no panel"]);
    await emit("menu-action", "find");
    expect(shown()).toEqual(["true", "text"]);
    await emit("menu-action", "tab-2");
    expect(shown()).toEqual(["true", "text"]);
  });
});
