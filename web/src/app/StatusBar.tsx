// The status bar: language, encoding, line ending, cursor, size, indexing, loaded window, mode.
import { ChevronDown } from "lucide-react";
import type { DocumentMode } from "../native";
import { formatSize, lineEndingTitle, modeLabels, partialLineText } from "./format";

export interface StatusBarProps {
  language: string;
  encoding: string;
  lineEnding: string;
  line: number;
  column: number;
  fileSizeBytes: number;
  mode: DocumentMode;
  availableLanguages: readonly string[];
  degraded?: boolean;
  previewMode?: boolean;
  indexingPercent?: number | null;
  /** Why the line index ended without a count, if it did. */
  indexStopped?: string | null;
  loadedWindow?: { start: number; end: number } | null;
  totalLines?: number | null;
  /** The loaded window's last line is longer than one read brings: this many of its bytes are shown. */
  lastLineShownBytes?: number | null;
  /** The locale for digit grouping; the page's own by default. */
  locale?: string;
  onModeChange(mode: DocumentMode): void;
  onLanguageOverride(language: string): void;
}

/** The names the language menu offers: the current one first, then the other candidates. */
export function languageChoices(language: string, available: readonly string[]): string[] {
  const out = [language];
  for (const name of available) if (!out.includes(name)) out.push(name);
  return out;
}

export function loadedWindowText(
  window: { start: number; end: number },
  totalLines: number | null | undefined,
  locale?: string,
): string {
  const n = new Intl.NumberFormat(locale);
  const range = `Loaded ${n.format(window.start + 1)}–${n.format(window.end)}`;
  return totalLines === null || totalLines === undefined ? range : `${range} of ${n.format(totalLines)}`;
}

export function StatusBar(props: StatusBarProps) {
  const {
    language,
    encoding,
    lineEnding,
    line,
    column,
    fileSizeBytes,
    mode,
    availableLanguages,
    degraded = false,
    previewMode = false,
    indexingPercent = null,
    indexStopped = null,
    loadedWindow = null,
    totalLines = null,
    lastLineShownBytes = null,
    locale,
  } = props;
  const partial = degraded && loadedWindow && lastLineShownBytes !== null ? partialLineText(loadedWindow.end - 1, lastLineShownBytes, locale) : null;
  const languages = languageChoices(language, availableLanguages);
  return (
    <div className="quorlix-status-bar" role="status">
      {mode === "code" && (
        <div className="quorlix-status-item quorlix-status-language">
          {languages.length > 1 ? (
            <span className="quorlix-select-wrap">
              <select
                className="quorlix-select"
                aria-label="Language"
                title="Manual language override"
                value={language}
                onChange={(e) => props.onLanguageOverride(e.target.value)}
              >
                {languages.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </select>
              <ChevronDown className="quorlix-select-chevron" size={12} aria-hidden="true" />
            </span>
          ) : (
            <span>{language}</span>
          )}
        </div>
      )}
      <div className="quorlix-status-item" title="Text encoding (preserved on save)">
        {encoding}
      </div>
      {lineEnding && (
        <div className="quorlix-status-item" title={lineEndingTitle(lineEnding)}>
          {lineEnding}
        </div>
      )}
      <div className="quorlix-status-item quorlix-status-cursor">{`Ln ${line}, Col ${column}`}</div>
      <div className="quorlix-status-item quorlix-status-size">{formatSize(fileSizeBytes)}</div>
      {indexingPercent !== null && (
        <div className="quorlix-status-item quorlix-status-indexing" role="status">
          {`Indexing… ${Math.min(100, Math.round(indexingPercent))}%`}
        </div>
      )}
      {indexingPercent === null && indexStopped !== null && (
        <div className="quorlix-status-item quorlix-status-indexing-stopped" title={indexStopped}>
          Indexing stopped
        </div>
      )}
      {degraded && loadedWindow && (
        <div
          className="quorlix-status-item quorlix-status-loaded-window"
          title="Only this line range is currently loaded into the editor for this large file"
        >
          {loadedWindowText(loadedWindow, totalLines, locale)}
        </div>
      )}
      {partial && (
        <div className="quorlix-status-item quorlix-status-partial-line" title={partial.title}>
          {partial.text}
        </div>
      )}
      <div className="quorlix-status-item quorlix-status-mode">
        <span className="quorlix-select-wrap">
          <select
            className="quorlix-select"
            aria-label="Document mode"
            title="Document mode"
            value={mode}
            onChange={(e) => props.onModeChange(e.target.value as DocumentMode)}
          >
            {modeLabels.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
          <ChevronDown className="quorlix-select-chevron" size={12} aria-hidden="true" />
        </span>
        {degraded && (
          <span className="quorlix-status-degraded-badge" title="Large file: heavy highlighting disabled">
            Plain mode
          </span>
        )}
        {previewMode && (
          <span className="quorlix-status-preview-badge" title="Read-only Preview: raw Markdown syntax is hidden">
            Preview
          </span>
        )}
      </div>
    </div>
  );
}
