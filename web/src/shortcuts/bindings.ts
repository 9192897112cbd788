// Binding texts: modifiers in the order Ctrl, Alt, Shift, Meta, then a KeyboardEvent code.
import { setMenuAccelerators } from "../native";
import { actionIds, shortcutActions, actionById } from "./actions";

export type Platform = "macos" | "windows" | "linux";

export function detectPlatform(): Platform {
  const platform = (typeof navigator !== "undefined" ? navigator.platform : "").toLowerCase();
  const agent = (typeof navigator !== "undefined" ? navigator.userAgent : "").toLowerCase();
  if (platform.includes("mac") || agent.includes("mac")) return "macos";
  if (platform.includes("win") || agent.includes("windows")) return "windows";
  return "linux";
}

const modifierOrder = ["Ctrl", "Alt", "Shift", "Meta"] as const;
type Modifier = (typeof modifierOrder)[number];

export interface ParsedBinding {
  mods: Set<Modifier>;
  code: string;
}

export function parseBinding(text: string, platform: Platform = detectPlatform()): ParsedBinding | null {
  const parts = text.split("+").filter((p) => p.length > 0);
  if (parts.length === 0) return null;
  const code = parts[parts.length - 1];
  const mods = new Set<Modifier>();
  for (const part of parts.slice(0, -1)) {
    if (part === "Mod") mods.add(platform === "macos" ? "Meta" : "Ctrl");
    else if ((modifierOrder as readonly string[]).includes(part)) mods.add(part as Modifier);
    else return null;
  }
  return { mods, code };
}

export function normalizeBinding(text: string, platform: Platform = detectPlatform()): string | null {
  const parsed = parseBinding(text, platform);
  if (!parsed) return null;
  return [...modifierOrder.filter((m) => parsed.mods.has(m)), parsed.code].join("+");
}

export function defaultBindings(id: string, platform: Platform = detectPlatform()): string[] {
  const row = actionById(id);
  if (!row) return [];
  const list = (platform === "macos" ? row.mac : row.other) ?? row.defaults;
  return list.map((b) => normalizeBinding(b, platform)).filter((b): b is string => b !== null);
}

export type EffectiveBindings = Record<string, string[]>;

export function effectiveBindings(
  settings: { keybindings: Record<string, string[]> },
  platform: Platform = detectPlatform(),
): EffectiveBindings {
  const out: EffectiveBindings = {};
  for (const id of actionIds) {
    const override = settings.keybindings[id];
    out[id] = override ? [...override] : defaultBindings(id, platform);
  }
  return out;
}

const modifierKeyCodes = new Set([
  "ShiftLeft",
  "ShiftRight",
  "ControlLeft",
  "ControlRight",
  "AltLeft",
  "AltRight",
  "MetaLeft",
  "MetaRight",
  "OSLeft",
  "OSRight",
  "CapsLock",
  "Fn",
]);

// Every other `code` a key event can carry: the key names of the UI Events code table and the
// few further names WebKit gives (a binding recorded from any key press must survive storage).
const namedKeyCodes = new Set([
  ..."ABCDEFGHIJKLMNOPQRSTUVWXYZ".split("").map((c) => `Key${c}`),
  ..."0123456789".split("").flatMap((d) => [`Digit${d}`, `Numpad${d}`]),
  ...Array.from({ length: 24 }, (_, i) => `F${i + 1}`),
  ...["Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma", "Equal", "IntlBackslash", "IntlRo", "IntlYen"],
  ...["Minus", "Period", "Quote", "Semicolon", "Slash", "Backspace", "ContextMenu", "Enter", "Space", "Tab"],
  ...["Convert", "KanaMode", "Lang1", "Lang2", "Lang3", "Lang4", "Lang5", "NonConvert", "Hiragana", "Katakana"],
  ...["Delete", "End", "Help", "Home", "Insert", "PageDown", "PageUp", "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp"],
  ...["NumLock", "NumpadAdd", "NumpadBackspace", "NumpadClear", "NumpadClearEntry", "NumpadComma", "NumpadDecimal"],
  ...["NumpadDivide", "NumpadEnter", "NumpadEqual", "NumpadHash", "NumpadMemoryAdd", "NumpadMemoryClear"],
  ...["NumpadMemoryRecall", "NumpadMemoryStore", "NumpadMemorySubtract", "NumpadMultiply", "NumpadParenLeft"],
  ...["NumpadParenRight", "NumpadStar", "NumpadSubtract", "Escape", "FnLock", "PrintScreen", "ScrollLock", "Pause"],
  ...["BrowserBack", "BrowserFavorites", "BrowserForward", "BrowserHome", "BrowserRefresh", "BrowserSearch", "BrowserStop"],
  ...["Eject", "LaunchApp1", "LaunchApp2", "LaunchMail", "LaunchMediaPlayer", "MediaPlayPause", "MediaSelect", "MediaStop"],
  ...["MediaTrackNext", "MediaTrackPrevious", "Power", "Sleep", "AudioVolumeDown", "AudioVolumeMute", "AudioVolumeUp"],
  ...["WakeUp", "Hyper", "Super", "Turbo", "Abort", "Resume", "Suspend", "Again", "Copy", "Cut", "Find", "Open"],
  ...["Paste", "Props", "Select", "Undo", "Cancel", "Clear", "Unknown", "Unidentified"],
]);

/**
 * Whether a binding's key is one a key press can match: a `code` as events spell it, letter case
 * and all, and not a modifier key on its own (`bindingFromEvent` never ends in one).
 */
export function isKeyCode(code: string): boolean {
  return namedKeyCodes.has(code);
}

export function bindingFromEvent(event: Pick<KeyboardEvent, "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">): string | null {
  if (!event.code || modifierKeyCodes.has(event.code)) return null;
  const parts: string[] = [];
  if (event.ctrlKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  if (event.metaKey) parts.push("Meta");
  parts.push(event.code);
  return parts.join("+");
}

export function actionForBinding(binding: string, bindings: EffectiveBindings): string | null {
  for (const action of shortcutActions) if (bindings[action.id]?.includes(binding)) return action.id;
  return null;
}

const namedKeyLabels: Record<string, string> = {
  Equal: "=",
  Minus: "-",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backquote: "`",
  Space: "Space",
  Tab: "Tab",
  Enter: "Enter",
  Escape: "Esc",
  Backspace: "Backspace",
  Delete: "Delete",
  PageUp: "PgUp",
  PageDown: "PgDn",
  Home: "Home",
  End: "End",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
};

/** How a key code is shown to the user: KeyS → S, Digit1 → 1, Numpad5 → Num5, Equal → =. */
export function keyLabel(code: string): string {
  let key = code;
  if (key.startsWith("Key")) key = key.slice(3);
  else if (key.startsWith("Digit")) key = key.slice(5);
  else if (key.startsWith("Numpad")) key = `Num${key.slice(6)}`;
  return namedKeyLabels[key] ?? key;
}

const macModifierSymbols: Record<Modifier, string> = { Ctrl: "⌃", Alt: "⌥", Shift: "⇧", Meta: "⌘" };
const otherModifierNames: Record<Modifier, string> = { Ctrl: "Ctrl", Alt: "Alt", Shift: "Shift", Meta: "Win" };

/** The display text of a binding: ⇧⌘S on macOS, Ctrl+Shift+S elsewhere; unparsable text unchanged. */
export function bindingLabel(text: string, platform: Platform = detectPlatform()): string {
  const parsed = parseBinding(text, platform);
  if (!parsed) return text;
  const mods = modifierOrder.filter((m) => parsed.mods.has(m));
  if (platform === "macos") return mods.map((m) => macModifierSymbols[m]).join("") + keyLabel(parsed.code);
  return [...mods.map((m) => otherModifierNames[m]), keyLabel(parsed.code)].join("+");
}

/** Function keys may stand alone (or with Shift); any other key needs Ctrl, Alt or Meta. */
export function isBindingAllowed(text: string, platform: Platform = detectPlatform()): boolean {
  const parsed = parseBinding(text, platform);
  if (!parsed) return false;
  if (/^F\d{1,2}$/.test(parsed.code)) return true;
  return parsed.mods.has("Ctrl") || parsed.mods.has("Alt") || parsed.mods.has("Meta");
}

const menuModifierNames: Record<Modifier, string> = { Ctrl: "Control", Alt: "Alt", Shift: "Shift", Meta: "Super" };

export function menuAccelerator(text: string, platform: Platform = detectPlatform()): string | null {
  const parsed = parseBinding(text, platform);
  if (!parsed) return null;
  return [...modifierOrder.filter((m) => parsed.mods.has(m)).map((m) => menuModifierNames[m]), parsed.code].join("+");
}

/** Sends the first binding of each action to the native menu; with none, clears every accelerator. */
export async function sendMenuAccelerators(
  bindings: EffectiveBindings | null,
  platform: Platform = detectPlatform(),
): Promise<void> {
  const accelerators: Record<string, string | null> = {};
  for (const id of actionIds) {
    const first = bindings?.[id]?.[0];
    accelerators[id] = first ? menuAccelerator(first, platform) : null;
  }
  const rejected = await setMenuAccelerators(accelerators);
  if (rejected.length > 0) console.warn("[Quorlix] menu rejected accelerators for:", rejected);
}
