// The pure parts of searching a document on disk: which documents are searched there, where a
// found match lies in the editor text, whether a text is still exactly one match, and the status line.
import type { EditorState } from "@codemirror/state";
import { compileSearchPattern, matchesAt, searchPatternOf, SearchText, translatePattern } from "../search";
import type { SearchOptions, SearchResult } from "../native";

/** Loaded texts of this many UTF-16 units or more are searched on disk, not by the editor. */
export const diskSearchThreshold = 2 * 1024 * 1024;

export type FoundMatch = SearchResult["matches"][number];

export function usesDiskSearch(path: string | null | undefined, degraded: boolean, loadedLength: number): boolean {
  return !!path && (degraded || loadedLength >= diskSearchThreshold);
}

/**
 * The editor range of a match found on a buffer line (its column and length counted in the text
 * as the file holds it, CRLF breaks two characters), or null when it does not fit the text. A
 * match ending on a CRLF's CR covers the whole break, and `after` is the LF it left.
 */
export function matchRange(
  state: EditorState,
  bufferLine: number,
  column: number,
  length: number,
): { from: number; to: number; after: string } | null {
  const doc = state.doc;
  if (!Number.isInteger(bufferLine) || bufferLine < 0 || bufferLine > doc.lines - 1) return null;
  if (!(column >= 0) || !(length >= 0)) return null;
  const line = doc.line(bufferLine + 1);
  if (column > line.length) return null;
  return SearchText.of(state).rangeFrom(line.from + column, length);
}

/** The text a range of the editor stands for in the file, as the disk search matched it. */
export function fileTextOf(state: EditorState, range: { from: number; to: number; after: string }): string {
  const text = SearchText.of(state).slice(range.from, range.to).text;
  return text.slice(0, text.length - range.after.length);
}

export function matchLength(match: Pick<FoundMatch, "start" | "end"> & { lenUtf16?: number }): number {
  return match.lenUtf16 ?? Math.max(0, match.end - match.start);
}

export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/**
 * Whether `text` is exactly one match of the query: true, false, or null when the page cannot
 * judge a regular expression (one the page's engine cannot run as the disk search does). Whole-word
 * is not checked. A regular expression is read as the disk search reads it.
 */
export function matchesWholeText(text: string, query: string, options: SearchOptions): boolean | null {
  const translated = translatePattern(searchPatternOf(query, options.isRegex, false), { caseSensitive: options.caseSensitive });
  if (!translated.ok) return options.isRegex ? null : options.caseSensitive ? text === query : text.toLowerCase() === query.toLowerCase();
  try {
    return new RegExp(`^(?:${translated.source})$`, translated.flags.replace("y", "")).test(text);
  } catch {
    return null;
  }
}

/**
 * Whether the editor's range `from`..`to` is a match of the query where it stands, lookarounds and
 * word edges judged by the text about it: true, false, or null when the page cannot run the
 * pattern as the disk search does.
 */
export function matchesInPlace(state: EditorState, from: number, to: number, query: string, options: SearchOptions): boolean | null {
  const compiled = compileSearchPattern(searchPatternOf(query, options.isRegex, options.wholeWord), { caseSensitive: options.caseSensitive });
  if (!compiled.ok) return null;
  return matchesAt(compiled.regexp, state, from, to);
}

/** The matches left after one on `line` was replaced: later ones on that line shift by `delta`. */
export function afterReplacement(matches: readonly FoundMatch[], index: number, delta: number): FoundMatch[] {
  const replaced = matches[index];
  return matches
    .filter((_, i) => i !== index)
    .map((m) => (m.line === replaced.line && m.column > replaced.column ? { ...m, column: m.column + delta } : m));
}

export function statusText(count: number, current: number, more: boolean, message: string | null): string {
  if (count === 0) return message ?? "";
  const position = `${current + 1} / ${count}${more ? "+" : ""}`;
  return message ? `${position} — ${message}` : position;
}

/** Whether a status message is the search's refusal of the pattern. */
export function isPatternRefusal(message: string | null): boolean {
  return !!message && message.startsWith("invalid search pattern:");
}

export function replacedText(count: number): string {
  return count === 1 ? `Replaced ${count} occurrence.` : `Replaced ${count} occurrences.`;
}
