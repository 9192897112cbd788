// The light, dark and system themes: stored as plain text, applied as an attribute on the
// root element; the stylesheet does the rest.
import { syncThemeMenu as sendThemeMenu } from "../native";

export type ThemePreference = "light" | "dark" | "system";

export const themeKey = "quorlix-theme";
const themes: readonly ThemePreference[] = ["light", "dark", "system"];

export function isThemePreference(value: unknown): value is ThemePreference {
  return typeof value === "string" && (themes as readonly string[]).includes(value);
}

export function readThemePreference(): ThemePreference {
  try {
    const stored = window.localStorage.getItem(themeKey);
    return isThemePreference(stored) ? stored : "dark";
  } catch {
    return "dark";
  }
}

export function applyThemePreference(theme: ThemePreference): void {
  try {
    window.localStorage.setItem(themeKey, theme);
  } catch {
    // The theme still applies for as long as the page runs.
  }
  const root = document.documentElement;
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}

export function initTheme(): ThemePreference {
  const theme = readThemePreference();
  applyThemePreference(theme);
  return theme;
}

export function syncThemeMenu(theme: ThemePreference): void {
  sendThemeMenu(theme);
}
