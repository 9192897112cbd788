// Keys the user cannot take for an action: the system's and the editor's own shortcuts.
import { detectPlatform, type Platform } from "./bindings";

interface PlatformRow {
  binding: string;
  label: string;
  on: "all" | "macos" | "other";
}

// "M" is Meta on macOS and Ctrl elsewhere; the order is the order the shortcut list shows.
const reservedRows: readonly PlatformRow[] = [
  { binding: "M+KeyZ", label: "Undo", on: "all" },
  { binding: "Shift+Meta+KeyZ", label: "Redo", on: "macos" },
  { binding: "Ctrl+KeyY", label: "Redo", on: "other" },
  { binding: "M+KeyX", label: "Cut", on: "all" },
  { binding: "M+KeyC", label: "Copy", on: "all" },
  { binding: "M+KeyV", label: "Paste", on: "all" },
  { binding: "M+KeyA", label: "Select All", on: "all" },
  { binding: "Meta+KeyQ", label: "Quit Quorlix", on: "macos" },
  { binding: "Meta+KeyH", label: "Hide Quorlix", on: "macos" },
  { binding: "Alt+Meta+KeyH", label: "Hide Others", on: "macos" },
  { binding: "Meta+KeyM", label: "Minimize", on: "macos" },
  { binding: "Ctrl+Meta+KeyF", label: "Enter Full Screen", on: "macos" },
  { binding: "Ctrl+Shift+KeyZ", label: "Redo", on: "other" },
  { binding: "Ctrl+KeyQ", label: "Exit Quorlix", on: "other" },
  { binding: "Ctrl+KeyM", label: "Minimize", on: "other" },
  { binding: "Alt+F4", label: "Close Window", on: "other" },
];

const builtinRows: readonly { label: string; mac: string; other: string }[] = [
  { label: "Toggle Line Comment", mac: "Meta+Slash", other: "Ctrl+Slash" },
  { label: "Indent / Outdent", mac: "Meta+BracketRight", other: "Ctrl+BracketRight" },
  { label: "Move Line Up / Down", mac: "Alt+ArrowUp", other: "Alt+ArrowUp" },
  { label: "Copy Line Down", mac: "Alt+Shift+ArrowDown", other: "Alt+Shift+ArrowDown" },
  { label: "Delete Line", mac: "Shift+Meta+KeyK", other: "Ctrl+Shift+KeyK" },
  { label: "Select Next Occurrence", mac: "Meta+KeyD", other: "Ctrl+KeyD" },
  { label: "Select All Occurrences", mac: "Shift+Meta+KeyL", other: "Ctrl+Shift+KeyL" },
  { label: "Insert Line Below", mac: "Meta+Enter", other: "Ctrl+Enter" },
];

/** Canonical binding → the name of what it already does, in display order. */
export function reservedShortcuts(platform: Platform = detectPlatform()): ReadonlyMap<string, string> {
  const mac = platform === "macos";
  const map = new Map<string, string>();
  for (const row of reservedRows) {
    if (row.on === "macos" && !mac) continue;
    if (row.on === "other" && mac) continue;
    map.set(row.binding.replace(/^M\+/, mac ? "Meta+" : "Ctrl+"), row.label);
  }
  return map;
}

export interface BuiltinShortcut {
  label: string;
  binding: string;
}

/** The editor's own shortcuts: listed for the user, never matched by the App's key handler. */
export function builtinEditorShortcuts(platform: Platform = detectPlatform()): BuiltinShortcut[] {
  return builtinRows.map((row) => ({ label: row.label, binding: platform === "macos" ? row.mac : row.other }));
}
