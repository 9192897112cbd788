import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { SettingsStore, type SettingsStorage } from "../settings";
import { bridge, flush, installBridge } from "../testing/fakeBridge";
import { act, render, type Rendered } from "../testing/render";
import { isShortcutRecording, type Platform } from "../shortcuts";
import { ShortcutsTab } from "./ShortcutsTab";

let rendered: Rendered | null = null;

installBridge();
beforeEach(() => {
  bridge.on("set_menu_accelerators", () => []);
});
afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

function memoryStorage(): SettingsStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) };
}

type Mods = Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>>;

async function mount(platform: Platform) {
  const storage = memoryStorage();
  const store = new SettingsStore(storage);
  rendered = render(<ShortcutsTab store={store} platform={platform} />);
  const c = rendered.container;
  const row = (id: string) => c.querySelector(`[data-action="${id}"]`) as HTMLElement;
  const keysOf = (id: string) => [...row(id).querySelectorAll(".quorlix-kbd")].map((k) => k.textContent);
  const message = () => c.querySelector(".quorlix-settings-message")!.textContent;
  const click = async (el: Element | null | undefined) => {
    expect(el).toBeTruthy();
    await act(async () => {
      (el as HTMLElement).click();
      await flush();
    });
  };
  const byLabel = (label: string) => c.querySelector(`[aria-label="${label}"]`);
  /** A key pressed in the page; answers whether something took it before the page's own listeners. */
  const press = async (code: string, mods: Mods = {}, key = code) => {
    const event = new KeyboardEvent("keydown", { code, key, bubbles: true, cancelable: true, ...mods });
    await act(async () => {
      document.body.dispatchEvent(event);
      await flush();
    });
    return event.defaultPrevented;
  };
  const lastAccelerators = () => bridge.callsOf("set_menu_accelerators").at(-1)?.accelerators as Record<string, string | null>;
  return { store, storage, c, row, keysOf, message, click, byLabel, press, lastAccelerators };
}

describe("the shortcut recorder", () => {
  it("refuses reserved keys and keys without a modifier, then takes a key from another action", async () => {
    const t = await mount("macos");
    expect(t.message()).toBe("Click a shortcut to change it, + to add another, × to remove.");
    await t.click(t.byLabel("Add shortcut for Find…"));
    expect(isShortcutRecording()).toBe(true);
    expect(t.message()).toBe("Press the new shortcut for Find… — Esc to cancel.");
    expect(t.keysOf("find")).toEqual(["⌘F", "Press keys…"]);
    // No menu shortcut may fire while the user presses keys.
    expect(Object.values(t.lastAccelerators()).every((v) => v === null)).toBe(true);

    expect(await t.press("KeyZ", { metaKey: true }, "z")).toBe(true);
    expect(t.message()).toBe("⌘Z is reserved for Undo.");
    expect(await t.press("KeyJ", {}, "j")).toBe(true);
    expect(t.message()).toBe("J needs a modifier key (⌘/Ctrl, ⌥/Alt or ⌃).");
    expect(await t.press("ShiftLeft", { shiftKey: true }, "Shift")).toBe(true);
    expect(await t.press("MetaLeft", { metaKey: true }, "Meta")).toBe(true);
    expect(isShortcutRecording()).toBe(true);
    expect(t.store.getSettings().keybindings).toEqual({});

    await t.press("KeyT", { metaKey: true }, "t");
    expect(isShortcutRecording()).toBe(false);
    expect(t.message()).toBe("⌘T assigned to Find… (removed from New Tab).");
    expect(t.store.getSettings().keybindings).toEqual({ "new-tab": [], find: ["Meta+KeyF", "Meta+KeyT"] });
    expect(JSON.parse(t.storage.data.get("quorlix-keybindings")!)).toEqual({ "new-tab": [], find: ["Meta+KeyF", "Meta+KeyT"] });
    expect(t.keysOf("find")).toEqual(["⌘F", "⌘T"]);
    expect(t.keysOf("new-tab")).toEqual([]);
    // The menu gets its accelerators back, from the new bindings.
    expect(t.lastAccelerators()).toMatchObject({ find: "Super+KeyF", "new-tab": null, save: "Super+KeyS" });
    // Keys after the recording reach the page again.
    expect(await t.press("KeyT", { metaKey: true }, "t")).toBe(false);
  });

  it("accepts Shift+F5 in place of the clicked binding", async () => {
    const t = await mount("linux");
    const chip = [...t.row("find-next").querySelectorAll("button.quorlix-kbd")].find((b) => b.textContent === "F3");
    expect(chip?.getAttribute("title")).toBe("Click to change");
    await t.click(chip);
    expect(t.keysOf("find-next")).toEqual(["Press keys…"]);
    await t.press("F5", { shiftKey: true }, "F5");
    expect(t.message()).toBe("Shift+F5 assigned to Find Next.");
    expect(t.store.getSettings().keybindings).toEqual({ "find-next": ["Shift+F5"] });
    expect(t.lastAccelerators()["find-next"]).toBe("Shift+F5");
  });

  it("recording a binding the action already has leaves one copy", async () => {
    const t = await mount("macos");
    expect(t.keysOf("goto-line")).toEqual(["⌃G", "⌘L"]);
    const second = t.row("goto-line").querySelectorAll("button.quorlix-kbd")[1];
    await t.click(second);
    await t.press("KeyG", { ctrlKey: true }, "g");
    expect(t.store.getSettings().keybindings).toEqual({ "goto-line": ["Ctrl+KeyG"] });
    expect(t.message()).toBe("⌃G assigned to Go to Line….");
  });

  it("Escape cancels the recording first and is left for the dialog the second time", async () => {
    const t = await mount("linux");
    let closes = 0;
    // The dialog closes on Escape that nothing else has taken.
    const dialogEscape = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented && !isShortcutRecording()) closes++;
    };
    window.addEventListener("keydown", dialogEscape);
    try {
      await t.click(t.byLabel("Add shortcut for Save"));
      expect(await t.press("Escape", {}, "Escape")).toBe(true);
      expect(isShortcutRecording()).toBe(false);
      expect(closes).toBe(0);
      expect(t.store.getSettings().keybindings).toEqual({});
      expect(t.message()).toBe("Click a shortcut to change it, + to add another, × to remove.");
      expect(t.lastAccelerators().save).toBe("Control+KeyS");
      expect(await t.press("Escape", {}, "Escape")).toBe(false);
      expect(closes).toBe(1);
    } finally {
      window.removeEventListener("keydown", dialogEscape);
    }
  });

  it("Shift+Escape is a binding like any other; a new target replaces the running one", async () => {
    const t = await mount("linux");
    await t.click(t.byLabel("Add shortcut for Save"));
    await t.click(t.byLabel("Add shortcut for Find…"));
    expect(t.message()).toBe("Press the new shortcut for Find… — Esc to cancel.");
    expect(t.keysOf("save")).toEqual(["Ctrl+S"]);
    await t.press("Escape", { shiftKey: true }, "Escape");
    expect(isShortcutRecording()).toBe(true);
    expect(t.message()).toBe("Shift+Esc needs a modifier key (⌘/Ctrl, ⌥/Alt or ⌃).");
    await t.press("Escape", { altKey: true }, "Escape");
    expect(t.store.getSettings().keybindings).toEqual({ find: ["Ctrl+KeyF", "Alt+Escape"] });
  });

  it("leaving the tab ends a recording and gives the menu its accelerators back", async () => {
    const t = await mount("linux");
    await t.click(t.byLabel("Add shortcut for Save"));
    expect(isShortcutRecording()).toBe(true);
    rendered!.unmount();
    rendered = null;
    await act(() => flush());
    expect(isShortcutRecording()).toBe(false);
    expect(t.lastAccelerators().save).toBe("Control+KeyS");
  });
});

describe("the shortcut list", () => {
  it("removes a binding, resets one action and all of them", async () => {
    const t = await mount("linux");
    await t.click(t.byLabel("Remove Ctrl+T from New Tab"));
    expect(t.message()).toBe("Ctrl+T removed from New Tab.");
    expect(t.keysOf("new-tab")).toEqual([]);
    const reset = [...t.row("new-tab").querySelectorAll("button")].find((b) => b.textContent === "Reset");
    expect(reset?.getAttribute("title")).toBe("Default: Ctrl+T");
    expect(t.row("save").textContent).not.toContain("Reset");
    await t.click(reset);
    expect(t.store.getSettings().keybindings).toEqual({});
    expect(t.keysOf("new-tab")).toEqual(["Ctrl+T"]);

    await t.click(t.byLabel("Remove Ctrl+S from Save"));
    await t.click(t.byLabel("Remove Alt+Z from Word Wrap"));
    expect([...t.row("export-pdf").querySelectorAll("button")].some((b) => b.textContent === "Reset")).toBe(false);
    await t.click(t.byLabel("Remove Ctrl+W from Close Tab"));
    const closeReset = [...t.row("close-tab").querySelectorAll("button")].find((b) => b.textContent === "Reset");
    expect(closeReset?.getAttribute("title")).toBe("Default: Ctrl+W, Ctrl+F4");
    await t.click([...t.c.querySelectorAll("button")].find((b) => b.textContent === "Reset All"));
    expect(t.message()).toBe("All shortcuts reset to defaults.");
    expect(t.store.getSettings().keybindings).toEqual({});
    expect(t.storage.data.get("quorlix-keybindings")).toBe("{}");
  });

  it("a row whose override is empty offers the default back", async () => {
    const t = await mount("linux");
    await act(async () => t.store.setBindings("export-pdf", []));
    const reset = [...t.row("export-pdf").querySelectorAll("button")].find((b) => b.textContent === "Reset");
    expect(reset?.getAttribute("title")).toBe("Default: none");
  });

  it("groups in order, with the Markdown hint and the fixed shortcuts last", async () => {
    const t = await mount("linux");
    const groups = [...t.c.querySelectorAll(".quorlix-shortcuts-group")];
    expect(groups.map((g) => g.querySelector("h3")!.textContent)).toEqual(["File", "Find", "View", "Tabs", "Markdown", "System & Editor"]);
    expect(groups[4].querySelector(".quorlix-settings-hint")!.textContent).toBe("Active only while editing a Markdown document.");
    expect(groups[5].querySelector(".quorlix-settings-hint")!.textContent).toBe("Built in, not customizable.");
    const builtin = [...groups[5].querySelectorAll(".quorlix-shortcut-row-builtin")].map((r) => r.textContent);
    expect(builtin).toHaveLength(18);
    expect(builtin[0]).toBe("UndoCtrl+Z");
    expect(builtin.at(-1)).toBe("Insert Line BelowCtrl+Enter");
    expect(t.c.querySelectorAll(".quorlix-shortcuts-list .quorlix-shortcut-row:not(.quorlix-shortcut-row-builtin)")).toHaveLength(51);
  });

  it.each([
    ["macos", "⌘", (labels: string[]) => labels.includes("Save") && labels.includes("Undo") && !labels.includes("Export As PDF…")],
    ["linux", "  REDO ", (labels: string[]) => labels.join() === "Redo,Redo"],
    ["linux", "pgdn", (labels: string[]) => labels.join() === "Next Tab"],
    ["linux", "zoom", (labels: string[]) => labels.join() === "Zoom In,Zoom Out"],
    ["linux", "nothing like this", (labels: string[]) => labels.length === 0],
  ] as const)("on %s the filter %j", async (platform, text, expectLabels) => {
    const t = await mount(platform);
    const input = t.byLabel("Search shortcuts") as HTMLInputElement;
    expect(input.placeholder).toBe("Search actions or shortcuts");
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const labels = [...t.c.querySelectorAll(".quorlix-shortcut-label")].map((l) => l.textContent!);
    expect(expectLabels(labels), labels.join(", ")).toBe(true);
    if (labels.length === 0) expect(t.c.querySelectorAll(".quorlix-shortcuts-group")).toHaveLength(0);
  });
});
