import { afterEach, describe, expect, it, vi } from "vitest";
import { bridge, flush, installBridge } from "../testing/fakeBridge";
import { act, render, type Rendered } from "../testing/render";
import { SettingsStore, fontStack, storageKeys, type SettingsStorage } from "../settings";
import type { DefaultAppRow, DefaultAppStatus } from "../native";
import { App } from "../app";
import { SettingsDialog, filesTabNote, type SettingsTabId } from "./index";

let rendered: Rendered | null = null;

installBridge();
afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

function memoryStorage(initial: Record<string, unknown> = {}): SettingsStorage & { items: Map<string, string> } {
  const items = new Map(Object.entries(initial).map(([k, v]) => [k, JSON.stringify(v)]));
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
  };
}

function mount(options: { stored?: Record<string, unknown>; tab?: SettingsTabId } = {}) {
  const storage = memoryStorage(options.stored);
  const store = new SettingsStore(storage);
  const onClose = vi.fn();
  const onCheckForUpdates = vi.fn();
  const element = (tab: SettingsTabId) => (
    <SettingsDialog initialTab={tab} store={store} onClose={onClose} onCheckForUpdates={onCheckForUpdates} />
  );
  rendered = render(element(options.tab ?? "fonts"));
  const root = rendered.container;
  const q = <T extends HTMLElement = HTMLElement>(sel: string) => root.querySelector(sel) as T | null;
  const qa = (sel: string) => [...root.querySelectorAll(sel)] as HTMLElement[];
  const labelled = <T extends HTMLElement = HTMLInputElement>(label: string) => q<T>(`[aria-label="${label}"]`)!;
  const button = (text: string) => qa("button").find((b) => b.textContent === text) as HTMLButtonElement | undefined;
  const stored = (key: string) => {
    const text = storage.items.get(key);
    return text === undefined ? undefined : JSON.parse(text);
  };
  return { store, storage, stored, onClose, onCheckForUpdates, q, qa, labelled, button, rerender: (tab: SettingsTabId) => rendered!.rerender(element(tab)) };
}

const valueSetter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
function type(input: HTMLInputElement, value: string) {
  act(() => {
    valueSetter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
function choose(select: HTMLSelectElement, value: string) {
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}
function click(element: HTMLElement) {
  act(() => element.click());
}
function blur(input: HTMLInputElement) {
  act(() => {
    input.focus();
    input.blur();
  });
}
function pressEnter(input: HTMLInputElement) {
  act(() => void input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
}
function pressEscape(target: EventTarget = document.body): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true, cancelable: true });
  act(() => void target.dispatchEvent(event));
  return event;
}

describe("the dialog", () => {
  it("shows five tabs, starts at the requested one and follows it when it changes", () => {
    const { qa, q, button, rerender } = mount({ tab: "shortcuts" });
    const dialog = q(".quorlix-modal.quorlix-settings")!;
    expect(dialog.getAttribute("role")).toBe("dialog");
    expect(dialog.getAttribute("aria-label")).toBe("Settings");
    expect(q('[role="tablist"]')!.className).toBe("quorlix-settings-tabs");
    const tabs = qa('[role="tab"]');
    expect(tabs.map((t) => t.textContent)).toEqual(["Fonts", "Editor", "Keyboard Shortcuts", "Files", "Updates"]);
    const selected = () => qa('[role="tab"]').filter((t) => t.getAttribute("aria-selected") === "true").map((t) => t.textContent);
    expect(selected()).toEqual(["Keyboard Shortcuts"]);
    click(button("Editor")!);
    expect(selected()).toEqual(["Editor"]);
    expect(q('[aria-label="Column guide position"]')).not.toBeNull();
    rerender("fonts");
    expect(selected()).toEqual(["Fonts"]);
    expect(q('[aria-label="Programming font"]')).not.toBeNull();
  });

  it("closes with Escape anywhere, the close button and a press outside the box, but not inside it", () => {
    const { onClose, q, labelled } = mount();
    act(() => void q(".quorlix-settings-body")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(onClose).not.toHaveBeenCalled();
    act(() => void q(".quorlix-modal-overlay")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(1);
    click(labelled<HTMLButtonElement>("Close settings"));
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(pressEscape(labelled("Programming font size")).defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it("takes Escape before the panels it covers, and leaves it to a shortcut recording", () => {
    const { onClose, q } = mount();
    const behind = vi.fn();
    window.addEventListener("keydown", behind);
    try {
      pressEscape();
      expect(onClose).toHaveBeenCalledTimes(1);
      expect(behind).not.toHaveBeenCalled();

      // A recording shows its key cap; its own capture listener cancels it, so the dialog stays.
      const cap = document.createElement("span");
      cap.className = "quorlix-kbd quorlix-kbd-recording";
      q(".quorlix-settings-body")!.appendChild(cap);
      pressEscape();
      expect(onClose).toHaveBeenCalledTimes(1);
      cap.remove();

      const cancelled = (e: KeyboardEvent) => e.preventDefault();
      window.addEventListener("keydown", cancelled, true);
      pressEscape();
      window.removeEventListener("keydown", cancelled, true);
      expect(onClose).toHaveBeenCalledTimes(1);

      // A question shown over the dialog keeps its Escape.
      const question = document.createElement("div");
      question.className = "quorlix-modal";
      const cancel = document.createElement("button");
      question.appendChild(cancel);
      document.body.appendChild(question);
      expect(pressEscape(cancel).defaultPrevented).toBe(false);
      question.remove();
      expect(onClose).toHaveBeenCalledTimes(1);

      pressEscape();
      expect(onClose).toHaveBeenCalledTimes(2);
    } finally {
      window.removeEventListener("keydown", behind);
    }
  });
});

describe("Fonts tab", () => {
  it("a stored family that is not offered opens in custom mode; picking Custom… writes nothing", () => {
    const { labelled, stored, store, q } = mount({
      stored: { [storageKeys.fonts]: { code: { family: "Source Code Pro", size: 15 } } },
    });
    const code = labelled<HTMLSelectElement>("Programming font");
    expect(code.value).toBe("__custom__");
    expect(labelled("Programming custom font name").value).toBe("Source Code Pro");
    expect(labelled("Programming custom font name").placeholder).toBe("Font name, e.g. Source Code Pro");
    expect(q('[aria-label="Plaintext custom font name"]')).toBeNull();

    const before = stored(storageKeys.fonts);
    choose(labelled<HTMLSelectElement>("Plaintext font"), "__custom__");
    expect(stored(storageKeys.fonts)).toEqual(before);
    const name = labelled("Plaintext custom font name");
    expect(name.value).toBe("JetBrains Mono");

    // Typing an offered name keeps the field: the row stays custom until a family is picked.
    type(name, "Menlo");
    expect(store.getSettings().fonts.plaintext.family).toBe("Menlo");
    expect(labelled<HTMLSelectElement>("Plaintext font").value).toBe("__custom__");
    type(labelled("Plaintext custom font name"), "Iosevka");
    expect(stored(storageKeys.fonts).plaintext).toEqual({ family: "Iosevka", size: 15 });
    const preview = () => q<HTMLElement>(".quorlix-settings-font:nth-child(2) .quorlix-settings-preview")!;
    expect(preview().style.fontFamily).toBe(fontStack("Iosevka", "plaintext"));
    expect(preview().textContent).toBe("The quick brown fox jumps over the lazy dog.");

    // An empty name falls back to the mode's stack alone.
    type(labelled("Plaintext custom font name"), "");
    expect(store.getSettings().fonts.plaintext.family).toBe("");
    expect(preview().style.fontFamily).toBe(fontStack("", "plaintext"));

    choose(labelled<HTMLSelectElement>("Plaintext font"), "ui-serif");
    expect(store.getSettings().fonts.plaintext.family).toBe("ui-serif");
    expect(labelled<HTMLSelectElement>("Plaintext font").value).toBe("ui-serif");
    expect(q('[aria-label="Plaintext custom font name"]')).toBeNull();
  });

  it("offers the three groups and Custom…, with the system families under their own names", () => {
    const { labelled } = mount();
    const select = labelled<HTMLSelectElement>("Markdown font");
    const groups = [...select.querySelectorAll("optgroup")].map((g) => [g.label, g.querySelectorAll("option").length]);
    expect(groups).toEqual([["Monospace", 9], ["Sans-serif", 5], ["Serif", 5]]);
    const shown = (value: string) => [...select.options].find((o) => o.value === value)?.textContent;
    expect(shown("ui-monospace")).toBe("System Monospace");
    expect(shown("system-ui")).toBe("System UI");
    expect(shown("ui-serif")).toBe("System Serif");
    expect(select.options[select.options.length - 1].textContent).toBe("Custom…");
  });

  it("− and + stop at 8 and 40; Reset shows only for a font that differs and leaves custom mode", () => {
    const { labelled, store, q, qa } = mount({
      stored: { [storageKeys.fonts]: { code: { family: "JetBrains Mono", size: 9 }, markdown: { family: "Odd Font", size: 40 } } },
    });
    const smaller = () => labelled<HTMLButtonElement>("Smaller Programming font");
    expect(smaller().textContent).toBe("−");
    expect(smaller().disabled).toBe(false);
    click(smaller());
    expect(store.getSettings().fonts.code.size).toBe(8);
    expect(smaller().disabled).toBe(true);
    expect(labelled("Programming font size").value).toBe("8");
    expect(labelled<HTMLButtonElement>("Larger Markdown font").disabled).toBe(true);
    click(labelled<HTMLButtonElement>("Smaller Markdown font"));
    expect(store.getSettings().fonts.markdown.size).toBe(39);
    expect(labelled<HTMLButtonElement>("Larger Markdown font").disabled).toBe(false);

    const resets = () => qa(".quorlix-settings-font").map((row) => !!row.querySelector(".quorlix-settings-link"));
    expect(resets()).toEqual([true, false, true]);
    const markdownRow = qa(".quorlix-settings-font")[2];
    click(markdownRow.querySelector<HTMLButtonElement>(".quorlix-settings-link")!);
    expect(store.getSettings().fonts.markdown).toEqual({ family: "JetBrains Mono", size: 15 });
    expect(labelled<HTMLSelectElement>("Markdown font").value).toBe("JetBrains Mono");
    expect(q('[aria-label="Markdown custom font name"]')).toBeNull();
    expect(resets()).toEqual([true, false, false]);
    const preview = markdownRow.querySelector<HTMLElement>(".quorlix-settings-preview")!;
    expect(preview.style.fontSize).toBe("15px");
  });

  it("the size field stores whole sizes in bounds as typed and the rest when it is left", () => {
    const { labelled, store, stored } = mount();
    const size = () => labelled("Plaintext font size");
    type(size(), "1");
    expect(store.getSettings().fonts.plaintext.size).toBe(15);
    expect(stored(storageKeys.fonts)).toBeUndefined();
    expect(size().value).toBe("1");
    type(size(), "12");
    expect(store.getSettings().fonts.plaintext.size).toBe(12);
    type(size(), "3");
    blur(size());
    expect(store.getSettings().fonts.plaintext.size).toBe(8);
    expect(size().value).toBe("8");
    type(size(), "22.6");
    expect(store.getSettings().fonts.plaintext.size).toBe(8);
    pressEnter(size());
    expect(store.getSettings().fonts.plaintext.size).toBe(23);
    expect(size().value).toBe("23");
    // Blank or not above 0: nothing is written, the field shows the stored size again.
    for (const text of ["", "0", "-4"]) {
      type(size(), text);
      blur(size());
      expect(store.getSettings().fonts.plaintext.size).toBe(23);
      expect(size().value).toBe("23");
    }
  });

  it("a change made elsewhere replaces the field's text", () => {
    const { labelled, store } = mount();
    act(() => store.setFont("code", { size: 30 }));
    expect(labelled("Programming font size").value).toBe("30");
  });

  it("zoom shows as a percentage; Reset Zoom writes 1 and is disabled at 1", () => {
    const { q, button, store, stored } = mount({ stored: { [storageKeys.zoom]: 1.1 } });
    expect(q(".quorlix-settings-zoom")!.textContent).toBe("110%");
    expect(button("Reset Zoom")!.disabled).toBe(false);
    click(button("Reset Zoom")!);
    expect(store.getSettings().zoom).toBe(1);
    expect(stored(storageKeys.zoom)).toBe(1);
    expect(q(".quorlix-settings-zoom")!.textContent).toBe("100%");
    expect(button("Reset Zoom")!.disabled).toBe(true);
    act(() => store.setZoom(0.5));
    expect(q(".quorlix-settings-zoom")!.textContent).toBe("50%");
  });

  it("Reset Fonts to Defaults writes the default font for all three modes, custom rows included", () => {
    const { button, labelled, stored, q } = mount({
      stored: { [storageKeys.fonts]: { code: { family: "Menlo", size: 20 }, markdown: { family: "Georgia", size: 18 } } },
    });
    choose(labelled<HTMLSelectElement>("Plaintext font"), "__custom__");
    click(button("Reset Fonts to Defaults")!);
    const font = { family: "JetBrains Mono", size: 15 };
    expect(stored(storageKeys.fonts)).toEqual({ code: font, plaintext: font, markdown: font });
    expect(q('[aria-label="Plaintext custom font name"]')).toBeNull();
    expect(q(".quorlix-settings-link")).toBeNull();
    expect(labelled<HTMLSelectElement>("Programming font").value).toBe("JetBrains Mono");
  });
});

describe("Editor tab", () => {
  it("column field: 5 writes nothing until it is left, then 20; 80 writes at once; Reset goes back to 60", () => {
    const { labelled, store, stored, q, button } = mount({ tab: "editor" });
    const field = () => labelled("Column guide position");
    expect(field().value).toBe("60");
    expect(q(".quorlix-settings-link")).toBeNull();
    type(field(), "5");
    expect(store.getSettings().rulerColumn).toBe(60);
    expect(stored(storageKeys.lineLayout)).toBeUndefined();
    blur(field());
    expect(store.getSettings().rulerColumn).toBe(20);
    expect(stored(storageKeys.lineLayout)).toEqual({ wrap: true, ruler: false, column: 20 });
    expect(field().value).toBe("20");
    // Leaving it at 5 again: the store keeps 20, and the field shows it.
    type(field(), "5");
    blur(field());
    expect(field().value).toBe("20");
    type(field(), "80");
    expect(store.getSettings().rulerColumn).toBe(80);
    type(field(), "");
    pressEnter(field());
    expect(store.getSettings().rulerColumn).toBe(80);
    expect(field().value).toBe("80");
    click(button("Reset")!);
    expect(store.getSettings().rulerColumn).toBe(60);
    expect(field().value).toBe("60");
    expect(q(".quorlix-settings-link")).toBeNull();
  });

  it("the check boxes write the line layout of new documents", () => {
    const { qa, store, stored, q } = mount({ tab: "editor" });
    const boxes = qa(".quorlix-settings-check");
    expect(boxes.map((b) => b.textContent!.trim())).toEqual(["Wrap long lines", "Show the column guide"]);
    expect(q(".quorlix-settings-heading")!.textContent).toBe("New documents");
    click(boxes[0].querySelector("input")!);
    click(boxes[1].querySelector("input")!);
    expect(store.getSettings()).toMatchObject({ wrapDefault: false, rulerDefault: true });
    expect(stored(storageKeys.lineLayout)).toEqual({ wrap: false, ruler: true, column: 60 });
    expect(q(".quorlix-settings-note")!.textContent).toBe(
      "Each open document switches these on its own: View → Word Wrap and View → Column Guide, or the buttons on the Markdown toolbar.",
    );
  });
});

describe("Updates tab", () => {
  it("shows and writes the automatic check; Check Now asks the update controller", () => {
    const { q, store, stored, button, onCheckForUpdates } = mount({ tab: "updates", stored: { [storageKeys.autoUpdateCheck]: false } });
    const box = q<HTMLInputElement>(".quorlix-settings-check input")!;
    expect(q(".quorlix-settings-check")!.textContent!.trim()).toBe("Check for updates automatically");
    expect(box.checked).toBe(false);
    click(box);
    expect(store.getSettings().autoUpdateCheck).toBe(true);
    expect(stored(storageKeys.autoUpdateCheck)).toBe(true);
    click(button("Check Now")!);
    expect(onCheckForUpdates).toHaveBeenCalledTimes(1);
  });
});

function row(id: string, name: string, extensions: string[], primary: boolean, currentApp: string | null, isDefault: boolean): DefaultAppRow {
  return { id, name, extensions, primary, currentApp, isDefault };
}
function linuxStatus(defaults: string[] = [], others: Record<string, string> = {}): DefaultAppStatus {
  const rows: [string, string, string[], boolean][] = [
    ["plain-text", "Plain Text", ["txt", "text"], true],
    ["markdown", "Markdown", ["md", "markdown"], true],
    ["log", "Log", ["log"], false],
    ["json", "JSON", ["json", "jsonc", "json5"], false],
    ["csv", "CSV / TSV", ["csv", "tsv"], false],
  ];
  return {
    platform: "linux",
    canSet: true,
    rows: rows.map(([id, name, ext, primary]) =>
      defaults.includes(id) ? row(id, name, ext, primary, "Quorlix", true) : row(id, name, ext, primary, others[id] ?? null, false),
    ),
  };
}

describe("Files tab", () => {
  async function files(answer: () => unknown) {
    bridge.on("default_app_status", answer);
    const view = mount({ tab: "files" });
    await act(() => flush());
    const lines = () =>
      view.qa(".quorlix-settings-defaults tr").map((tr) => [...tr.children].map((c) => c.textContent));
    return { ...view, lines };
  }

  it("says it is checking until the status comes, then lists every row with its state", async () => {
    let answer!: (s: DefaultAppStatus) => void;
    bridge.on("default_app_status", () => new Promise((r) => (answer = r)));
    const { q, qa, button } = mount({ tab: "files" });
    await act(() => flush());
    expect(q(".quorlix-settings-section")).toBeNull();
    expect(q(".quorlix-settings-note")!.textContent).toBe("Checking which apps open your files…");
    await act(async () => {
      answer(linuxStatus(["markdown"], { "plain-text": "Text Editor" }));
      await flush();
    });
    expect(q(".quorlix-settings-heading")!.textContent).toBe("Default app");
    expect(q(".quorlix-settings-note")!.textContent).toBe(filesTabNote);
    expect(filesTabNote).not.toMatch(/Finder|macOS/);
    expect(button("Make Quorlix the Default for Text and Markdown Files")!.disabled).toBe(false);
    const lines = qa(".quorlix-settings-defaults tr").map((tr) => [...tr.children].map((c) => c.textContent));
    expect(lines).toEqual([
      ["Plain Text .txt .text", "Text Editor", "Make Default"],
      ["Markdown .md .markdown", "✓ Quorlix", ""],
      ["Log .log", "No default app", "Make Default"],
      ["JSON .json .jsonc .json5", "No default app", "Make Default"],
      ["CSV / TSV .csv .tsv", "No default app", "Make Default"],
    ]);
    expect(q(".quorlix-settings-default-mark")!.getAttribute("aria-label")).toBe("Quorlix opens Markdown files");
    expect(q('[aria-label="Make Quorlix the default for CSV / TSV"]')).not.toBeNull();
  });

  it("the primary button makes Quorlix the default for the primary rows, disabling the tab while it waits", async () => {
    let finish!: (s: DefaultAppStatus) => void;
    bridge.on("make_default_app", () => new Promise((r) => (finish = r)));
    const { button, qa, lines } = await files(() => linuxStatus());
    click(button("Make Quorlix the Default for Text and Markdown Files")!);
    expect(bridge.callsOf("make_default_app")).toEqual([{ ids: ["plain-text", "markdown"] }]);
    expect(qa(".quorlix-settings-section button").every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    await act(async () => {
      finish(linuxStatus(["plain-text", "markdown"]));
      await flush();
    });
    const primary = button("Quorlix Opens Text and Markdown Files")!;
    expect(primary.disabled).toBe(true);
    expect(lines().map((l) => l[1])).toEqual(["✓ Quorlix", "✓ Quorlix", "No default app", "No default app", "No default app"]);
    // The other rows still offer their own button.
    const makeLog = qa("button").find((b) => b.getAttribute("aria-label") === "Make Quorlix the default for Log") as HTMLButtonElement;
    expect(makeLog.disabled).toBe(false);
  });

  it("a row's Make Default sends its id alone; a failure keeps the table and shows the native text", async () => {
    const refusal = "Quorlix can make itself the default app only when it runs as an installed app (com.quorlix.app.desktop).";
    bridge.on("make_default_app", () => {
      throw refusal;
    });
    const { labelled, q, lines } = await files(() => linuxStatus());
    const before = lines();
    click(labelled<HTMLButtonElement>("Make Quorlix the default for JSON"));
    await act(() => flush());
    expect(bridge.callsOf("make_default_app")).toEqual([{ ids: ["json"] }]);
    expect(lines()).toEqual(before);
    const alert = q('.quorlix-settings-message[role="alert"]')!;
    expect(alert.textContent).toBe(refusal);
    expect(labelled<HTMLButtonElement>("Make Quorlix the default for JSON").disabled).toBe(false);
    // The next try clears the message first.
    bridge.on("make_default_app", () => linuxStatus(["json"]));
    click(labelled<HTMLButtonElement>("Make Quorlix the default for JSON"));
    await act(() => flush());
    expect(q('.quorlix-settings-message[role="alert"]')).toBeNull();
    expect(lines()[3]).toEqual(["JSON .json .jsonc .json5", "✓ Quorlix", ""]);
  });

  it("a failed status shows its text; the status is asked again each time the tab is shown", async () => {
    const { q, button } = await files(() => {
      throw "GIO is unavailable";
    });
    expect(q(".quorlix-settings-note")!.textContent).toBe("GIO is unavailable");
    bridge.on("default_app_status", () => linuxStatus(["plain-text", "markdown"]));
    click(button("Updates")!);
    click(button("Files")!);
    await act(() => flush());
    expect(bridge.callsOf("default_app_status")).toHaveLength(2);
    expect(button("Quorlix Opens Text and Markdown Files")!.disabled).toBe(true);
  });
});

describe("in the App", () => {
  it("Ctrl+, opens the dialog on Fonts, the menu's Keyboard Shortcuts… on its tab, Escape closes it", async () => {
    bridge.on("load_session", () => ({ windows: [] }));
    bridge.on("take_pending_open_files", () => []);
    bridge.on("report_window_state", () => null);
    rendered = render(<App settings={new SettingsStore(memoryStorage())} />);
    await act(() => flush());
    const q = (sel: string) => rendered!.container.querySelector(sel) as HTMLElement | null;
    const selected = () => q('.quorlix-settings-tab[aria-selected="true"]')?.textContent;
    expect(q(".quorlix-settings")).toBeNull();
    const key = new KeyboardEvent("keydown", { code: "Comma", key: ",", ctrlKey: true, bubbles: true, cancelable: true });
    act(() => void window.dispatchEvent(key));
    expect(key.defaultPrevented).toBe(true);
    expect(selected()).toBe("Fonts");
    expect(document.activeElement).toBe(q(".quorlix-settings"));
    pressEscape();
    expect(q(".quorlix-settings")).toBeNull();
    await act(() => bridge.emit("menu-action", "keyboard-shortcuts"));
    expect(selected()).toBe("Keyboard Shortcuts");
    await act(() => bridge.emit("menu-action", "settings"));
    expect(selected()).toBe("Fonts");
  });
});
