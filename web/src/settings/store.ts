// The user's preferences, kept in local storage (shared by every window), read once, held as
// one immutable snapshot, and followed across windows through the storage event.
import { useSyncExternalStore } from "react";
import { actionIds, bindingRefusal, detectPlatform, isKeyCode, normalizeBinding, parseBinding } from "../shortcuts";

export type FontMode = "code" | "plaintext" | "markdown";
export interface EditorFont {
  family: string;
  size: number;
}

export interface Settings {
  keybindings: Record<string, string[]>;
  fonts: Record<FontMode, EditorFont>;
  zoom: number;
  autoUpdateCheck: boolean;
  wrapDefault: boolean;
  rulerDefault: boolean;
  rulerColumn: number;
}

export const storageKeys = {
  keybindings: "quorlix-keybindings",
  fonts: "quorlix-editor-fonts",
  zoom: "quorlix-editor-zoom",
  autoUpdateCheck: "quorlix-auto-update-check",
  lineLayout: "quorlix-line-layout",
} as const;

const ownKeys: ReadonlySet<string> = new Set(Object.values(storageKeys));

export const fontModes: readonly FontMode[] = ["code", "plaintext", "markdown"];
const defaultFont: EditorFont = { family: "JetBrains Mono", size: 15 };
export const fontSizeBounds = [8, 40] as const;
export const zoomBounds = [0.5, 3] as const;
export const rulerColumnBounds = [20, 200] as const;

export function defaultFonts(): Record<FontMode, EditorFont> {
  return { code: { ...defaultFont }, plaintext: { ...defaultFont }, markdown: { ...defaultFont } };
}

export function defaultSettings(): Settings {
  return {
    keybindings: {},
    fonts: defaultFonts(),
    zoom: 1,
    autoUpdateCheck: true,
    wrapDefault: true,
    rulerDefault: false,
    rulerColumn: 60,
  };
}

function clamp(value: number, [low, high]: readonly [number, number]): number {
  return Math.min(high, Math.max(low, value));
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const genericFamilies = new Set([
  "serif",
  "sans-serif",
  "monospace",
  "cursive",
  "system-ui",
  "ui-serif",
  "ui-sans-serif",
  "ui-monospace",
  "ui-rounded",
]);

const fallbackStacks: Record<FontMode, string> = {
  code: 'ui-monospace, "SF Mono", Menlo, Consolas, monospace',
  plaintext: 'ui-monospace, "SF Mono", Menlo, Consolas, monospace',
  markdown: "-apple-system, BlinkMacSystemFont, system-ui, sans-serif",
};

/** The CSS font-family value for a user's family in a mode, ending in the mode's fallbacks. */
export function fontStack(family: string, mode: FontMode): string {
  const cleaned = family.trim().replace(/["\\]/g, "");
  if (cleaned === "") return fallbackStacks[mode];
  const head = genericFamilies.has(cleaned) ? cleaned : `"${cleaned}"`;
  return `${head}, ${fallbackStacks[mode]}`;
}

/** Where settings live: local storage, or nothing when it can't be reached. */
export type SettingsStorage = Pick<Storage, "getItem" | "setItem">;

export function settingsStorage(): SettingsStorage | null {
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readStoredJson(storage: SettingsStorage | null, key: string): unknown {
  if (!storage) return undefined;
  try {
    const text = storage.getItem(key);
    if (!text) return undefined;
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function writeStoredJson(storage: SettingsStorage | null, key: string, value: unknown): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // The new snapshot still applies in this window until the page reloads.
  }
}

// Storage is written by other windows, earlier versions and by hand, so a stored binding passes
// the recorder's own rule: one that no longer parses, whose key no key press carries (a misspelt
// code such as "Keyb" would never fire), that a system shortcut has since claimed or that lacks a
// modifier (a lone letter would fire while typing) is left out with a console notice rather than
// failing the page's start.
function normalizeKeybindings(raw: unknown): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  if (!isObject(raw)) return out;
  const platform = detectPlatform();
  for (const id of actionIds) {
    const list = raw[id];
    if (!Array.isArray(list)) continue;
    out[id] = [];
    for (const text of list) {
      if (typeof text !== "string") continue;
      const parsed = parseBinding(text, platform);
      const binding = normalizeBinding(text, platform);
      const refusal = binding === null ? null : bindingRefusal(binding, platform);
      const ignored = (why: string) => console.warn(`[Quorlix] ignored the stored shortcut "${text}" of ${id}: ${why}`);
      if (parsed === null || binding === null) ignored("it does not parse");
      else if (!isKeyCode(parsed.code)) ignored("it names no key");
      else if (refusal?.kind === "reserved") ignored(`it is reserved for ${refusal.name}`);
      else if (refusal?.kind === "needsModifier") ignored("it needs a modifier key");
      else out[id].push(binding);
    }
  }
  return out;
}

function normalizeFonts(raw: unknown): Record<FontMode, EditorFont> {
  const fonts = defaultFonts();
  if (!isObject(raw)) return fonts;
  for (const mode of fontModes) {
    const stored = raw[mode];
    if (!isObject(stored)) continue;
    fonts[mode] = {
      family: typeof stored.family === "string" ? stored.family : defaultFont.family,
      size: isFiniteNumber(stored.size) ? clamp(stored.size, fontSizeBounds) : defaultFont.size,
    };
  }
  return fonts;
}

/** A fresh snapshot read and normalised from storage. */
export function loadSettings(storage: SettingsStorage | null = settingsStorage()): Settings {
  const zoom = readStoredJson(storage, storageKeys.zoom);
  const auto = readStoredJson(storage, storageKeys.autoUpdateCheck);
  const layoutRaw = readStoredJson(storage, storageKeys.lineLayout);
  const layout = isObject(layoutRaw) ? layoutRaw : {};
  const defaults = defaultSettings();
  return {
    keybindings: normalizeKeybindings(readStoredJson(storage, storageKeys.keybindings)),
    fonts: normalizeFonts(readStoredJson(storage, storageKeys.fonts)),
    zoom: isFiniteNumber(zoom) ? clamp(zoom, zoomBounds) : defaults.zoom,
    autoUpdateCheck: typeof auto === "boolean" ? auto : defaults.autoUpdateCheck,
    wrapDefault: typeof layout.wrap === "boolean" ? layout.wrap : defaults.wrapDefault,
    rulerDefault: typeof layout.ruler === "boolean" ? layout.ruler : defaults.rulerDefault,
    rulerColumn: isFiniteNumber(layout.column) ? clamp(Math.round(layout.column), rulerColumnBounds) : defaults.rulerColumn,
  };
}

/** Writes the font and zoom settings as the CSS custom properties the editor's styles read. */
export function applySettingsToDocument(settings: Settings, root: HTMLElement = document.documentElement): void {
  for (const mode of fontModes) {
    root.style.setProperty(`--editor-font-${mode}`, fontStack(settings.fonts[mode].family, mode));
    root.style.setProperty(`--editor-font-size-${mode}`, `${settings.fonts[mode].size}px`);
  }
  root.style.setProperty("--editor-zoom", String(settings.zoom));
}

export class SettingsStore {
  private snapshot: Settings;
  private readonly subscribers = new Set<() => void>();
  private listening = false;

  constructor(private readonly storage: SettingsStorage | null = settingsStorage()) {
    this.snapshot = loadSettings(storage);
  }

  getSettings = (): Settings => this.snapshot;

  subscribeSettings = (callback: () => void): (() => void) => {
    this.subscribers.add(callback);
    return () => this.subscribers.delete(callback);
  };

  loadSettings = (): Settings => loadSettings(this.storage);

  publishSettings = (snapshot: Settings): void => {
    this.snapshot = snapshot;
    if (typeof document !== "undefined") applySettingsToDocument(snapshot);
    for (const callback of [...this.subscribers]) callback();
  };

  /** Writes the CSS properties and follows changes that other windows make. */
  initSettingsStore = (target: Window = window): void => {
    applySettingsToDocument(this.snapshot);
    if (this.listening) return;
    this.listening = true;
    target.addEventListener("storage", (event: StorageEvent) => {
      if (event.key !== null && ownKeys.has(event.key)) this.publishSettings(this.loadSettings());
    });
  };

  setBindings = (id: string, list: string[] | null): void => {
    const keybindings = { ...this.snapshot.keybindings };
    if (list === null) delete keybindings[id];
    else keybindings[id] = list;
    writeStoredJson(this.storage, storageKeys.keybindings, keybindings);
    this.publishSettings({ ...this.snapshot, keybindings });
  };

  resetAllBindings = (): void => {
    writeStoredJson(this.storage, storageKeys.keybindings, {});
    this.publishSettings({ ...this.snapshot, keybindings: {} });
  };

  setFont = (mode: FontMode, change: Partial<EditorFont>): void => {
    const next: EditorFont = { ...this.snapshot.fonts[mode], ...change };
    if (change.size !== undefined) next.size = clamp(Math.round(change.size), fontSizeBounds);
    const fonts = { ...this.snapshot.fonts, [mode]: next };
    writeStoredJson(this.storage, storageKeys.fonts, fonts);
    this.publishSettings({ ...this.snapshot, fonts });
  };

  resetFonts = (): void => {
    const fonts = defaultFonts();
    writeStoredJson(this.storage, storageKeys.fonts, fonts);
    this.publishSettings({ ...this.snapshot, fonts });
  };

  setZoom = (factor: number): void => {
    // Rounded twice so that 1 + 0.1 is stored as 1.1 exactly.
    const stepped = Math.round(Math.round(factor / 0.1) * 0.1 * 100) / 100;
    const zoom = clamp(stepped, zoomBounds);
    writeStoredJson(this.storage, storageKeys.zoom, zoom);
    this.publishSettings({ ...this.snapshot, zoom });
  };

  setAutoUpdateCheck = (value: boolean): void => {
    writeStoredJson(this.storage, storageKeys.autoUpdateCheck, value);
    this.publishSettings({ ...this.snapshot, autoUpdateCheck: value });
  };

  setLineLayout = (change: { wrapDefault?: boolean; rulerDefault?: boolean; rulerColumn?: number }): void => {
    const next = { ...this.snapshot, ...change };
    if (change.rulerColumn !== undefined) next.rulerColumn = clamp(Math.round(change.rulerColumn), rulerColumnBounds);
    writeStoredJson(this.storage, storageKeys.lineLayout, {
      wrap: next.wrapDefault,
      ruler: next.rulerDefault,
      column: next.rulerColumn,
    });
    this.publishSettings(next);
  };
}

/** The page's one store: settings are read when the page's script is evaluated. */
export const settingsStore = new SettingsStore();

export const {
  getSettings,
  subscribeSettings,
  publishSettings,
  initSettingsStore,
  setBindings,
  resetAllBindings,
  setFont,
  resetFonts,
  setZoom,
  setAutoUpdateCheck,
  setLineLayout,
} = settingsStore;

/** The current snapshot for a component; it re-renders with every new snapshot. */
export function useSettings(store: SettingsStore = settingsStore): Settings {
  return useSyncExternalStore(store.subscribeSettings, store.getSettings);
}
