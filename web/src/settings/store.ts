// The user's preferences, kept in local storage (shared by every window), read once, held as
// one immutable snapshot, and followed across windows through the storage event.
import { useSyncExternalStore } from "react";
import { actionById, actionIds, bindingRefusal, detectPlatform, isKeyCode, normalizeBinding, parseBinding } from "../shortcuts";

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

/**
 * The longest stored text read, in characters. Far above anything the settings write (every
 * action with several shortcuts is a few kilobytes); a larger value is refused unread, so that
 * one damaged key cannot slow every window's start.
 */
export const maxStoredLength = 65_536;

/** Tells the user about a stored value that was left out, and what applies instead. */
export type SettingsReport = (message: string) => void;

const noReport: SettingsReport = () => {};

/** A stored value as the user can recognise it in a notice, cut short when long. */
export function shownValue(value: unknown): string {
  const text = JSON.stringify(value) ?? String(value);
  return text.length > 60 ? `${text.slice(0, 57)}…` : text;
}

/** How each key is named in notices, and what applies when its value is left out. */
const storedNames: Record<string, { name: string; fallback: string }> = {
  [storageKeys.keybindings]: { name: "shortcuts", fallback: "Every action keeps its default shortcuts." },
  [storageKeys.fonts]: { name: "editor fonts", fallback: "The default fonts apply." },
  [storageKeys.zoom]: { name: "editor zoom", fallback: "The default zoom (1) applies." },
  [storageKeys.autoUpdateCheck]: { name: "automatic update check", fallback: "The default (on) applies." },
  [storageKeys.lineLayout]: { name: "line layout", fallback: "The defaults apply." },
};

function ignored(report: SettingsReport, key: string, value: unknown, why: string): void {
  const { name, fallback } = storedNames[key] ?? { name: key, fallback: "The default applies." };
  report(`Ignored the stored ${name} ${shownValue(value)}: ${why}. ${fallback}`);
}

/** A stored value parsed as JSON; none for no storage, a missing, empty, oversized or malformed text. */
export function readStoredJson(storage: SettingsStorage | null, key: string, report: SettingsReport = noReport): unknown {
  if (!storage) return undefined;
  let text: string | null;
  try {
    text = storage.getItem(key);
  } catch {
    return undefined;
  }
  if (!text) return undefined;
  if (text.length > maxStoredLength) {
    const { name, fallback } = storedNames[key] ?? { name: key, fallback: "The default applies." };
    report(
      `Ignored the stored ${name}: ${text.length.toLocaleString("en-US")} characters, more than a setting may hold ` +
        `(${maxStoredLength.toLocaleString("en-US")}). ${fallback}`,
    );
    return undefined;
  }
  try {
    return JSON.parse(text);
  } catch {
    ignored(report, key, text, "it is not valid JSON");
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

/** Tells of each entry of a stored object that names nothing this store reads. */
function reportUnknownEntries(report: SettingsReport, key: string, raw: Record<string, unknown>, known: readonly string[], what: string): void {
  const { name } = storedNames[key];
  for (const entry of Object.keys(raw))
    if (!known.includes(entry)) report(`Ignored the stored ${name} entry ${shownValue(entry)}: no ${what} has that name.`);
}

// Storage is written by other windows, earlier versions and by hand, so a stored binding passes
// the recorder's own rule: one that no longer parses, whose key no key press carries (a misspelt
// code such as "Keyb" would never fire), that a system shortcut has since claimed or that lacks a
// modifier (a lone letter would fire while typing) is left out, and the user is told. An action
// whose stored shortcuts are all left out keeps its defaults: only a list stored empty takes its
// shortcuts away, and a mistyped one must not leave Save on no key.
function normalizeKeybindings(raw: unknown, report: SettingsReport): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  if (raw === undefined) return out;
  if (!isObject(raw)) {
    ignored(report, storageKeys.keybindings, raw, "it is not a list of shortcuts for each action");
    return out;
  }
  reportUnknownEntries(report, storageKeys.keybindings, raw, actionIds, "action");
  const platform = detectPlatform();
  for (const id of actionIds) {
    const list = raw[id];
    if (list === undefined) continue;
    const label = actionById(id)?.label ?? id;
    if (!Array.isArray(list)) {
      report(`Ignored the stored shortcuts ${shownValue(list)} of ${label}: they are not a list. ${label} keeps its default shortcuts.`);
      continue;
    }
    const kept: string[] = [];
    const dropped: string[] = [];
    for (const text of list) {
      const leftOut = (why: string) => dropped.push(`${shownValue(text)} (${why})`);
      if (typeof text !== "string") {
        leftOut("it is not a text");
        continue;
      }
      const parsed = parseBinding(text, platform);
      const binding = normalizeBinding(text, platform);
      const refusal = binding === null ? null : bindingRefusal(binding, platform);
      if (parsed === null || binding === null) leftOut("it does not parse");
      else if (!isKeyCode(parsed.code)) leftOut("it names no key");
      else if (refusal?.kind === "reserved") leftOut(`it is reserved for ${refusal.name}`);
      else if (refusal?.kind === "needsModifier") leftOut("it needs a modifier key");
      else kept.push(binding);
    }
    if (dropped.length === 0 || kept.length > 0) out[id] = kept;
    if (dropped.length === 0) continue;
    const what = dropped.length === 1 ? `shortcut ${dropped[0]}` : `shortcuts ${dropped.join(", ")}`;
    const after = kept.length > 0 ? "" : ` ${label} keeps its default shortcuts.`;
    report(`Ignored the stored ${what} of ${label}.${after}`);
  }
  return out;
}

const fontLabels: Record<FontMode, string> = { code: "Programming", plaintext: "Plaintext", markdown: "Markdown" };

function normalizeFonts(raw: unknown, report: SettingsReport): Record<FontMode, EditorFont> {
  const fonts = defaultFonts();
  if (raw === undefined) return fonts;
  if (!isObject(raw)) {
    ignored(report, storageKeys.fonts, raw, "it is not a font for each kind of document");
    return fonts;
  }
  reportUnknownEntries(report, storageKeys.fonts, raw, fontModes, "kind of document");
  for (const mode of fontModes) {
    const stored = raw[mode];
    if (stored === undefined) continue;
    const label = fontLabels[mode];
    if (!isObject(stored)) {
      report(`Ignored the stored ${label} font ${shownValue(stored)}: it is not a family and a size. The default font applies.`);
      continue;
    }
    let family = defaultFont.family;
    if (typeof stored.family === "string") family = stored.family;
    else if (stored.family !== undefined)
      report(`Ignored the stored ${label} font family ${shownValue(stored.family)}: it is not a text. The default (${family}) applies.`);
    let size = defaultFont.size;
    if (isFiniteNumber(stored.size)) size = clamp(stored.size, fontSizeBounds);
    else if (stored.size !== undefined)
      report(`Ignored the stored ${label} font size ${shownValue(stored.size)}: it is not a number. The default (${size}) applies.`);
    fonts[mode] = { family, size };
  }
  return fonts;
}

/** A stored value of one type, or the default with a notice when something else was stored. */
function typed<T>(
  report: SettingsReport,
  value: unknown,
  check: (v: unknown) => v is T,
  fallback: T,
  what: { name: string; type: string },
): T {
  if (check(value)) return value;
  if (value !== undefined) report(`Ignored the stored ${what.name} ${shownValue(value)}: it is not ${what.type}. The default (${fallback}) applies.`);
  return fallback;
}

const isBoolean = (v: unknown): v is boolean => typeof v === "boolean";

/**
 * A fresh snapshot read and normalised from storage. Every stored value left out, whole or in
 * part, is told to `report`, naming the setting or action and the text left out.
 */
export function loadSettings(storage: SettingsStorage | null = settingsStorage(), report: SettingsReport = noReport): Settings {
  const read = (key: string) => readStoredJson(storage, key, report);
  const defaults = defaultSettings();
  const zoom = typed(report, read(storageKeys.zoom), isFiniteNumber, defaults.zoom, { name: "editor zoom", type: "a number" });
  const autoUpdateCheck = typed(report, read(storageKeys.autoUpdateCheck), isBoolean, defaults.autoUpdateCheck, {
    name: "automatic update check",
    type: "true or false",
  });
  const layoutRaw = read(storageKeys.lineLayout);
  let layout: Record<string, unknown> = {};
  if (isObject(layoutRaw)) {
    layout = layoutRaw;
    reportUnknownEntries(report, storageKeys.lineLayout, layout, ["wrap", "ruler", "column"], "layout setting");
  } else if (layoutRaw !== undefined) ignored(report, storageKeys.lineLayout, layoutRaw, "it is not a wrap, ruler and column setting");
  const column = typed(report, layout.column, isFiniteNumber, defaults.rulerColumn, { name: "column guide position", type: "a number" });
  return {
    keybindings: normalizeKeybindings(read(storageKeys.keybindings), report),
    fonts: normalizeFonts(read(storageKeys.fonts), report),
    zoom: clamp(zoom, zoomBounds),
    autoUpdateCheck,
    wrapDefault: typed(report, layout.wrap, isBoolean, defaults.wrapDefault, { name: "word wrap default", type: "true or false" }),
    rulerDefault: typed(report, layout.ruler, isBoolean, defaults.rulerDefault, { name: "column guide default", type: "true or false" }),
    rulerColumn: clamp(Math.round(column), rulerColumnBounds),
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
  // Notices about stored values left out: those of the first read wait for the page to show
  // them; each is told once, though every other window's change reads the same values again.
  private readonly told = new Set<string>();
  private waiting: string[] = [];
  private showNotice: SettingsReport | null = null;

  constructor(private readonly storage: SettingsStorage | null = settingsStorage()) {
    this.snapshot = loadSettings(storage, this.report);
  }

  getSettings = (): Settings => this.snapshot;

  subscribeSettings = (callback: () => void): (() => void) => {
    this.subscribers.add(callback);
    return () => this.subscribers.delete(callback);
  };

  loadSettings = (): Settings => loadSettings(this.storage, this.report);

  private report = (message: string): void => {
    if (this.told.has(message)) return;
    this.told.add(message);
    if (this.showNotice) this.showNotice(message);
    else this.waiting.push(message);
  };

  /**
   * Shows every notice about a stored value left out through `show`: those already read at once,
   * later ones as they are read. Answers a function that stops it.
   */
  showNoticesWith = (show: SettingsReport): (() => void) => {
    this.showNotice = show;
    for (const message of this.waiting.splice(0)) show(message);
    return () => {
      if (this.showNotice === show) this.showNotice = null;
    };
  };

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
