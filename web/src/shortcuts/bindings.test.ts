import { describe, expect, it, vi } from "vitest";
import { bridge, installBridge } from "../testing/fakeBridge";
import { actionIds, shortcutActions } from "./actions";
import {
  actionForBinding,
  bindingFromEvent,
  bindingLabel,
  defaultBindings,
  effectiveBindings,
  isBindingAllowed,
  keyLabel,
  menuAccelerator,
  normalizeBinding,
  parseBinding,
  sendMenuAccelerators,
  type Platform,
} from "./bindings";
import { builtinEditorShortcuts, reservedShortcuts } from "./reserved";

const platforms: Platform[] = ["macos", "linux", "windows"];

describe("the action table", () => {
  it("has 51 distinct actions", () => {
    expect(actionIds).toHaveLength(51);
    expect(new Set(actionIds).size).toBe(51);
  });

  it.each(platforms)("on %s: every default parses, none is held twice, none is reserved", (platform) => {
    const reserved = reservedShortcuts(platform);
    const owner = new Map<string, string>();
    for (const action of shortcutActions) {
      const raw = (platform === "macos" ? action.mac : action.other) ?? action.defaults;
      const list = defaultBindings(action.id, platform);
      expect(list, action.id).toHaveLength(raw.length);
      for (const binding of list) {
        expect(binding, action.id).not.toContain("Mod");
        expect(reserved.has(binding), `${action.id}: ${binding}`).toBe(false);
        expect(owner.get(binding), `${binding} held by ${action.id}`).toBeUndefined();
        owner.set(binding, action.id);
        expect(isBindingAllowed(binding, platform), `${action.id}: ${binding}`).toBe(true);
      }
    }
  });
});

describe("binding texts", () => {
  it.each([
    ["Meta+Alt+KeyF", "macos", "Alt+Meta+KeyF"],
    ["Mod+Shift+KeyS", "macos", "Shift+Meta+KeyS"],
    ["Mod+Shift+KeyS", "linux", "Ctrl+Shift+KeyS"],
    ["Shift+Mod+Alt+Ctrl+Tab", "linux", "Ctrl+Alt+Shift+Tab"],
    ["Shift+Shift+F5", "linux", "Shift+F5"],
    ["Ctrl++KeyA", "windows", "Ctrl+KeyA"],
    ["Hyper+KeyS", "linux", null],
    ["ctrl+KeyS", "linux", null],
    ["", "linux", null],
    ["+", "linux", null],
  ] as const)("%s on %s → %s", (text, platform, expected) => {
    expect(normalizeBinding(text, platform)).toBe(expected);
  });

  it("platform defaults and effective bindings", () => {
    expect(defaultBindings("find-replace", "macos")).toEqual(["Alt+Meta+KeyF"]);
    expect(defaultBindings("find-replace", "windows")).toEqual(["Ctrl+KeyH"]);
    expect(defaultBindings("close-tab", "linux")).toEqual(["Ctrl+KeyW", "Ctrl+F4"]);
    expect(defaultBindings("close-tab", "macos")).toEqual(["Meta+KeyW"]);
    expect(defaultBindings("nope", "linux")).toEqual([]);
    const effective = effectiveBindings({ keybindings: { "new-tab": [] } }, "macos");
    expect(Object.keys(effective)).toEqual([...actionIds]);
    expect(effective["new-tab"]).toEqual([]);
    expect(effective["goto-line"]).toEqual(["Ctrl+KeyG", "Meta+KeyL"]);
    expect(actionForBinding("Meta+KeyT", effective)).toBeNull();
    expect(actionForBinding("Alt+Meta+KeyF", effective)).toBe("find-replace");
    // Stored data may bind one key twice: the earlier row wins.
    const twice = effectiveBindings({ keybindings: { bold: ["Ctrl+KeyJ"], "new-tab": ["Ctrl+KeyJ"] } }, "linux");
    expect(actionForBinding("Ctrl+KeyJ", twice)).toBe("new-tab");
  });

  it("events become bindings; modifier keys alone do not", () => {
    const key = (code: string, mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}) => ({
      code,
      ctrlKey: false,
      altKey: false,
      shiftKey: false,
      metaKey: false,
      ...mods,
    });
    expect(bindingFromEvent(key("KeyS", { metaKey: true, shiftKey: true, ctrlKey: true, altKey: true }))).toBe(
      "Ctrl+Alt+Shift+Meta+KeyS",
    );
    expect(bindingFromEvent(key("F5"))).toBe("F5");
    for (const code of ["ShiftLeft", "MetaRight", "ControlLeft", "AltRight", "OSLeft", "CapsLock", "Fn", ""])
      expect(bindingFromEvent(key(code, { shiftKey: true, metaKey: true })), code).toBeNull();
    expect(parseBinding("Ctrl+Ctrl+KeyA", "linux")?.mods.size).toBe(1);
  });

  it.each([
    ["F5", true],
    ["Shift+F5", true],
    ["F12", true],
    ["F123", false],
    ["Shift+KeyJ", false],
    ["KeyJ", false],
    ["Alt+KeyJ", true],
    ["Meta+KeyJ", true],
    ["Ctrl+KeyJ", true],
    ["Hyper+KeyJ", false],
  ] as const)("is %s allowed? %s", (text, allowed) => {
    expect(isBindingAllowed(text, "linux")).toBe(allowed);
  });
});

describe("labels", () => {
  it.each([
    ["KeyS", "S"],
    ["Digit1", "1"],
    ["Numpad5", "Num5"],
    ["NumpadAdd", "NumAdd"],
    ["Equal", "="],
    ["Backslash", "\\"],
    ["Backquote", "`"],
    ["Quote", "'"],
    ["Escape", "Esc"],
    ["PageDown", "PgDn"],
    ["ArrowLeft", "←"],
    ["F3", "F3"],
    ["IntlBackslash", "IntlBackslash"],
  ])("key %s → %s", (code, label) => {
    expect(keyLabel(code)).toBe(label);
  });

  it.each([
    ["Shift+Meta+KeyS", "macos", "⇧⌘S"],
    ["Alt+Meta+KeyO", "macos", "⌥⌘O"],
    ["Ctrl+Alt+Shift+Meta+Tab", "macos", "⌃⌥⇧⌘Tab"],
    ["Ctrl+Shift+KeyS", "linux", "Ctrl+Shift+S"],
    ["Meta+Alt+Equal", "windows", "Alt+Win+="],
    ["Shift+F3", "linux", "Shift+F3"],
    ["Hyper+KeyS", "linux", "Hyper+KeyS"],
  ] as const)("%s on %s reads %s", (text, platform, label) => {
    expect(bindingLabel(text, platform)).toBe(label);
  });

  it.each([
    ["Shift+Meta+KeyS", "macos", "Shift+Super+KeyS"],
    ["Meta+Shift+KeyS", "linux", "Shift+Super+KeyS"],
    ["Ctrl+Tab", "linux", "Control+Tab"],
    ["Mod+Alt+Digit1", "linux", "Control+Alt+Digit1"],
    ["Mod+Alt+Digit1", "macos", "Alt+Super+Digit1"],
    ["F3", "linux", "F3"],
    ["Nope+F3", "linux", null],
  ] as const)("menu accelerator of %s on %s is %s", (text, platform, accelerator) => {
    expect(menuAccelerator(text, platform)).toBe(accelerator);
  });
});

describe("reserved and built-in shortcuts", () => {
  it("each platform keeps its own rows, in order", () => {
    expect([...reservedShortcuts("linux")]).toEqual([
      ["Ctrl+KeyZ", "Undo"],
      ["Ctrl+KeyY", "Redo"],
      ["Ctrl+KeyX", "Cut"],
      ["Ctrl+KeyC", "Copy"],
      ["Ctrl+KeyV", "Paste"],
      ["Ctrl+KeyA", "Select All"],
      ["Ctrl+Shift+KeyZ", "Redo"],
      ["Ctrl+KeyQ", "Exit Quorlix"],
      ["Ctrl+KeyM", "Minimize"],
      ["Alt+F4", "Close Window"],
    ]);
    const mac = reservedShortcuts("macos");
    expect(mac.size).toBe(11);
    expect(mac.get("Meta+KeyZ")).toBe("Undo");
    expect(mac.get("Shift+Meta+KeyZ")).toBe("Redo");
    expect(mac.get("Ctrl+Meta+KeyF")).toBe("Enter Full Screen");
    expect(mac.has("Ctrl+KeyQ")).toBe(false);
  });

  it.each(platforms)("every reserved and built-in binding is canonical on %s", (platform) => {
    const all = [...reservedShortcuts(platform).keys(), ...builtinEditorShortcuts(platform).map((b) => b.binding)];
    for (const binding of all) expect(normalizeBinding(binding, platform)).toBe(binding);
    expect(builtinEditorShortcuts(platform)).toHaveLength(8);
  });

  it("built-in shortcuts follow the platform's command key", () => {
    expect(builtinEditorShortcuts("macos").find((b) => b.label === "Delete Line")?.binding).toBe("Shift+Meta+KeyK");
    expect(builtinEditorShortcuts("linux").find((b) => b.label === "Select Next Occurrence")?.binding).toBe("Ctrl+KeyD");
  });
});

describe("sendMenuAccelerators", () => {
  installBridge();

  it("sends the first binding of each action, or none at all", async () => {
    bridge.on("set_menu_accelerators", () => []);
    await sendMenuAccelerators(effectiveBindings({ keybindings: { save: [] } }, "macos"), "macos");
    const sent = bridge.callsOf("set_menu_accelerators")[0].accelerators as Record<string, string | null>;
    expect(Object.keys(sent)).toEqual([...actionIds]);
    expect(sent).toMatchObject({ "goto-line": "Control+KeyG", "find-replace": "Alt+Super+KeyF", save: null, "zoom-in": "Super+Equal" });
    await sendMenuAccelerators(null, "linux");
    const cleared = bridge.callsOf("set_menu_accelerators")[1].accelerators as Record<string, string | null>;
    expect(Object.values(cleared).every((v) => v === null)).toBe(true);
  });

  it("warns about rejected ids; a failed call rejects nothing", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      bridge.on("set_menu_accelerators", () => ["next-tab"]);
      await sendMenuAccelerators(effectiveBindings({ keybindings: {} }, "linux"), "linux");
      expect(warn).toHaveBeenCalledWith("[Quorlix] menu rejected accelerators for:", ["next-tab"]);
      warn.mockClear();
      bridge.on("set_menu_accelerators", () => {
        throw "the menu refused";
      });
      await sendMenuAccelerators(null, "linux");
      expect(warn).not.toHaveBeenCalled();
    } finally {
      warn.mockRestore();
    }
  });
});
