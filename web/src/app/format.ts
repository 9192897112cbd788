// Names for a document's format: encoding labels, line-ending titles, sizes, modes, and the
// format fields copied between native replies and tabs.
import type { DocumentMode, FormatReply, SaveFormat } from "../native";

const encodingLabels: Record<string, string> = {
  "utf-8": "UTF-8",
  "utf-8-bom": "UTF-8 with BOM",
  "utf-16le": "UTF-16 LE",
  "utf-16be": "UTF-16 BE",
  "utf-16le-nobom": "UTF-16 LE (no BOM)",
  "utf-16be-nobom": "UTF-16 BE (no BOM)",
  "windows-1252": "Windows-1252",
};

export const defaultFormat = { encodingId: "utf-8", lineEnding: "LF" } as const;

export function encodingLabel(encodingId: string): string {
  return encodingLabels[encodingId] ?? encodingId;
}

const lineEndingTitles: Record<string, string> = {
  LF: "Line endings: LF (Unix, macOS)",
  CRLF: "Line endings: CRLF (Windows)",
  CR: "Line endings: CR (classic Mac OS)",
};

export function lineEndingTitle(lineEnding: string): string {
  return lineEndingTitles[lineEnding] ?? `Line endings: ${lineEnding}`;
}

/** Mode labels in the order of the mode selector. */
export const modeLabels: readonly [DocumentMode, string][] = [
  ["plaintext", "Plaintext"],
  ["markdown", "Markdown"],
  ["code", "Programming"],
];

const sizeUnits = ["KB", "MB", "GB", "TB"];

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < sizeUnits.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = value < 10 ? value.toFixed(1) : String(Math.round(value));
  return `${text} ${sizeUnits[unit]}`;
}

export function fileExtension(path: string): string {
  const segment = path.split(/[\\/]/).pop() ?? "";
  const dot = segment.lastIndexOf(".");
  if (dot <= 0) return "";
  return segment.slice(dot + 1).toLowerCase();
}

const markdownExtensions = new Set(["md", "markdown", "mdx"]);
const codeExtensions = new Set(
  "py rs js jsx ts tsx go c h cpp cc hpp java rb php sh bash zsh json yaml yml toml html htm css scss sql m mm kt swift cs".split(" "),
);

export function modeFromPath(path: string): DocumentMode {
  const ext = fileExtension(path);
  if (markdownExtensions.has(ext)) return "markdown";
  if (codeExtensions.has(ext)) return "code";
  return "plaintext";
}

export function formatFields(reply: FormatReply): FormatReply {
  return { encoding: reply.encoding, encodingId: reply.encodingId, lineEnding: reply.lineEnding };
}

export function saveFormat(tab: { encodingId: string; lineEnding: string }): SaveFormat {
  return { encoding: tab.encodingId, lineEnding: tab.lineEnding };
}

/** The status of a line shown in part (`line` 0-based), and the words that say why and what a save does. */
export function partialLineText(line: number, shownBytes: number, locale?: string): { text: string; title: string } {
  const n = new Intl.NumberFormat(locale).format(line + 1);
  return {
    text: `Line ${n} shown in part`,
    title:
      `Line ${n} is too long to load whole: only its first ${formatSize(shownBytes)} are shown. ` +
      "Edits to them are saved in place, and the rest of the line stays as it is on disk.",
  };
}
