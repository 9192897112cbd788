import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { applyThemePreference, initTheme, readThemePreference, themeKey } from "./theme";

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});
afterEach(() => localStorage.clear());

describe("theme preference", () => {
  it("nothing stored starts dark and stores it", () => {
    expect(initTheme()).toBe("dark");
    expect(localStorage.getItem(themeKey)).toBe("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });

  it("an unknown stored value is replaced by dark", () => {
    localStorage.setItem(themeKey, '"light"');
    expect(initTheme()).toBe("dark");
    expect(localStorage.getItem(themeKey)).toBe("dark");
  });

  it("system removes the attribute; light sets it", () => {
    applyThemePreference("system");
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
    expect(readThemePreference()).toBe("system");
    applyThemePreference("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });
});
