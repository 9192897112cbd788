import { describe, expect, it } from "vitest";
import { actionIds } from "./actions";
import {
  actionForBinding,
  bindingFromEvent,
  defaultBindings,
  effectiveBindings,
  menuAccelerator,
  normalizeBinding,
  parseBinding,
} from "./bindings";

describe("binding texts", () => {
  it("the table has 51 distinct actions", () => {
    expect(actionIds).toHaveLength(51);
    expect(new Set(actionIds).size).toBe(51);
  });

  it.each([
    ["Meta+Alt+KeyF", "macos", "Alt+Meta+KeyF"],
    ["Mod+Shift+KeyS", "macos", "Shift+Meta+KeyS"],
    ["Mod+Shift+KeyS", "linux", "Ctrl+Shift+KeyS"],
    ["Shift+Shift+F5", "linux", "Shift+F5"],
    ["Hyper+KeyS", "linux", null],
    ["", "linux", null],
  ] as const)("%s on %s → %s", (text, platform, expected) => {
    expect(normalizeBinding(text, platform)).toBe(expected);
  });

  it("platform defaults and effective bindings", () => {
    expect(defaultBindings("find-replace", "macos")).toEqual(["Alt+Meta+KeyF"]);
    expect(defaultBindings("find-replace", "windows")).toEqual(["Ctrl+KeyH"]);
    const effective = effectiveBindings({ keybindings: { "new-tab": [] } }, "macos");
    expect(effective["new-tab"]).toEqual([]);
    expect(effective["goto-line"]).toEqual(["Ctrl+KeyG", "Meta+KeyL"]);
    expect(actionForBinding("Meta+KeyT", effective)).toBeNull();
    expect(actionForBinding("Alt+Meta+KeyF", effective)).toBe("find-replace");
  });

  it("events become bindings; modifier keys alone do not", () => {
    expect(bindingFromEvent({ code: "KeyS", ctrlKey: true, altKey: false, shiftKey: true, metaKey: false })).toBe(
      "Ctrl+Shift+KeyS",
    );
    expect(bindingFromEvent({ code: "ShiftLeft", ctrlKey: false, altKey: false, shiftKey: true, metaKey: false })).toBeNull();
    expect(parseBinding("Ctrl+Ctrl+KeyA", "linux")?.mods.size).toBe(1);
  });

  it("menu accelerators", () => {
    expect(menuAccelerator("Shift+Meta+KeyS", "macos")).toBe("Shift+Super+KeyS");
    expect(menuAccelerator("Ctrl+Tab", "linux")).toBe("Control+Tab");
    expect(menuAccelerator("F3", "linux")).toBe("F3");
  });
});
