// The page's record of one document tab, and the rules about tabs that need no React.
import type { DocumentBaseline, DocumentMode } from "../native";
import { defaultFormat, encodingLabel } from "./format";

export type Placeholder = null | "not-found" | "unreadable";

export interface TabDoc {
  id: string;
  path: string | null;
  title: string;
  content: string;
  mode: DocumentMode;
  previewMode: boolean;
  lineWrap: boolean;
  ruler: boolean;
  language: string;
  languageCandidates: string[];
  dirty: boolean;
  sizeBytes: number;
  encoding: string;
  encodingId: string;
  lineEnding: string;
  degraded: boolean;
  lineCount: number | null;
  indexingPercent: number | null;
  windowStart: number;
  windowEnd: number;
  windowOriginal: string[] | null;
  /** The window's last line is longer than a read brings: the bytes of it that are loaded, else null. */
  windowLastLineShownBytes: number | null;
  fileGeneration: number;
  /** How many times the tab read its file again (a Reload, or a clean tab taking the file as it now is). */
  reads: number;
  cursorLine: number;
  cursorColumn: number;
  scrollTop: number;
  loading: boolean;
  placeholder: Placeholder;
  baseline: DocumentBaseline | null;
  /** The lines of a mixed file whose break is not `lineEnding`, with the text read; null once the file has one ending. */
  otherLineEndings: { text: string; runs: string } | null;
  /** The one notice of the tab's file on disk (changed since the tab read it), offering Reload; null when none. */
  diskNotice: string | null;
}

export function newTabDoc(id: string, defaults: { wrapDefault: boolean; rulerDefault: boolean }): TabDoc {
  return {
    id,
    path: null,
    title: "Untitled",
    content: "",
    mode: "plaintext",
    previewMode: false,
    lineWrap: defaults.wrapDefault,
    ruler: defaults.rulerDefault,
    language: "plaintext",
    languageCandidates: [],
    dirty: false,
    sizeBytes: 0,
    encoding: encodingLabel(defaultFormat.encodingId),
    encodingId: defaultFormat.encodingId,
    lineEnding: defaultFormat.lineEnding,
    degraded: false,
    lineCount: null,
    indexingPercent: null,
    windowStart: 0,
    windowEnd: 0,
    windowOriginal: null,
    windowLastLineShownBytes: null,
    fileGeneration: 0,
    reads: 0,
    cursorLine: 1,
    cursorColumn: 1,
    scrollTop: 0,
    loading: false,
    placeholder: null,
    baseline: null,
    diskNotice: null,
    otherLineEndings: null,
  };
}

/** The notice of a tab whose file changed on disk. */
export function changedOnDiskNotice(title: string): string {
  return `“${title}” changed on disk since this tab read it.`;
}

/** Files whose line index ended without a count (cut short under it, say), by normalized path,
 *  with the reason to show. Kept beside the tabs: any later index event of the file ends it. */
export type IndexStops = ReadonlyMap<string, string>;

/** The stops after a line-index event of `path`: `stopped` is the reason of an index that ended
 *  without a count, null for any other event (progress, or a count). */
export function afterIndexEvent(stops: IndexStops, path: string, stopped: string | null): IndexStops {
  const key = normalizePath(path);
  if (stopped === null ? !stops.has(key) : stops.get(key) === stopped) return stops;
  const next = new Map(stops);
  if (stopped === null) next.delete(key);
  else next.set(key, stopped);
  return next;
}

/** Why the tab's line index ended without a count; null while it indexes, once it has a count, or
 *  when nothing stopped it. */
export function indexStopOf(stops: IndexStops, tab: Pick<TabDoc, "path" | "lineCount" | "indexingPercent">): string | null {
  if (tab.path === null || tab.lineCount !== null || tab.indexingPercent !== null) return null;
  return stops.get(normalizePath(tab.path)) ?? null;
}

function isWindowsPath(path: string): boolean {
  return /^[A-Za-z]:[\\/]/.test(path) || path.startsWith("\\\\");
}

/** Normalises "." and ".." without consulting the disk; Windows paths also case and slashes. */
export function normalizePath(path: string): string {
  const windows = isWindowsPath(path);
  const slashed = path.replace(/\\/g, "/");
  const parts: string[] = [];
  for (const part of slashed.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      const last = parts[parts.length - 1];
      if (last !== undefined && /^[A-Za-z]:$/.test(last)) continue; // like ".." at the root
      if (last !== undefined && last !== "..") {
        parts.pop();
        continue;
      }
    }
    parts.push(part);
  }
  let joined = parts.join("/");
  if (windows && path.startsWith("\\\\")) joined = "//" + joined;
  else if (slashed.startsWith("/")) joined = "/" + joined;
  return windows ? joined.toLowerCase() : joined;
}

export function sameFile(a: string, b: string): boolean {
  return a === b || normalizePath(a) === normalizePath(b);
}

export function fileName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  const last = trimmed.split(/[\\/]/).pop() ?? "";
  return last === "" ? path : last;
}

export function isPristine(tab: TabDoc): boolean {
  return tab.path === null && !tab.dirty && !tab.loading && tab.placeholder === null && tab.content === "";
}

export function editBlockedReason(tab: TabDoc): string | null {
  if (tab.loading) return `${tab.title} is still loading.`;
  if (tab.placeholder) return `${tab.title} is a placeholder for a file that couldn't be opened.`;
  return null;
}

export function saveBlockedReason(tab: TabDoc): string | null {
  if (tab.loading) return `${tab.title} is still loading — it can't be saved until it has finished.`;
  if (tab.placeholder === "not-found")
    return `${tab.title} can't be saved: the file wasn't found, so there's nothing loaded to save.`;
  if (tab.placeholder === "unreadable")
    return `${tab.title} can't be saved: the file couldn't be read, so there's nothing loaded to save.`;
  return null;
}

/** Moves the tab at `from` to `to`: dragged right it lands after the target, left before it. */
export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return [...list];
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

/** The number of lines of a text as the editor counts them: one more than its LFs. */
export function lineCountOf(text: string): number {
  let count = 1;
  for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) count++;
  return count;
}
