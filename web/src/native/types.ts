// Records exchanged with the native side, as the page reads them.

export type DocumentMode = "markdown" | "code" | "plaintext";

/** Opaque token of the file version a tab holds; sent back as `expectedBaseline`. */
export interface DocumentBaseline {
  stamp: string;
  lossy: boolean;
  /** For a version its document took in as appends to the file: the stamp of the version those
   *  appends started from (the one opened), the same for every later version they lead to. */
  chain?: string;
}

export interface FormatReply {
  encoding: string;
  encodingId: string;
  lineEnding: string;
}

export interface OpenFileResult extends FormatReply {
  path: string;
  mode: DocumentMode;
  language: string;
  sizeBytes: number;
  hasBom: boolean;
  degraded: boolean;
  lineCount: number | null;
  indexComplete: boolean;
  lossyDecode: boolean;
  baseline: DocumentBaseline;
}

export interface ReadDocumentResult extends FormatReply {
  text: string;
  hasBom: boolean;
  sizeBytes: number;
  lossyDecode: boolean;
  mixedLineEndings: boolean;
  baseline: DocumentBaseline;
  /** When the endings are mixed: the runs of lines whose break is not `lineEnding`. */
  otherLineEndings?: string;
}

export interface SaveWindow {
  startLine: number;
  endLine: number;
  expectedLines: string[];
  sourcePath?: string;
  /** The last line was loaded in part: its first this many bytes; the rest stays on disk. */
  lastLineShownBytes?: number;
}

export interface SaveOptions {
  overwrite?: boolean;
  acceptLossy?: boolean;
  allowEncodingChange?: boolean;
}

export interface SaveFormat {
  encoding: string;
  lineEnding: string;
}

export interface SaveFileRequest {
  path: string;
  content: string;
  window?: SaveWindow;
  format: SaveFormat;
  options?: SaveOptions;
  expectedBaseline?: DocumentBaseline;
}

export interface SaveFileResult extends FormatReply {
  hasBom: boolean;
  sizeBytes: number;
  window: { regionLines: string[]; lineCount: number | null; indexComplete: boolean; lastLineShownBytes?: number } | null;
  baseline: DocumentBaseline;
}

export interface LineRange {
  startLine: number;
  endLine: number;
  lines: string[];
  /** Only when the last line is shown in part: the bytes of it, from its start, that it holds. */
  lastLineShownBytes?: number;
}

export interface LanguageDetection {
  language: string;
  confidence: number;
  candidates: { language: string; confidence: number }[];
}

export interface HighlightToken {
  startByte: number;
  endByte: number;
  capture: string;
}

export interface HighlightResponse {
  supported: boolean;
  language: string | null;
  tokens: HighlightToken[];
  changedRange: { startByte: number; endByte: number } | null;
}

/** The answer to settle_syntax_highlights. */
export interface SettledHighlights {
  /** False when a later call came first: nothing was done, ask again after the next pause. */
  settled: boolean;
  /** What to lay over the marks, as an edit's answer is; null when they are right. */
  highlights: HighlightResponse | null;
}

export interface SyntaxEdit {
  startByte: number;
  oldEndByte: number;
  newEndByte: number;
  startRow: number;
  startCol: number;
  oldEndRow: number;
  oldEndCol: number;
  newEndRow: number;
  newEndCol: number;
}

export interface SearchOptions {
  isRegex: boolean;
  caseSensitive: boolean;
  wholeWord: boolean;
}

export interface SearchPosition {
  line: number;
  column: number;
}

export interface SearchResult {
  /** `lineBreaks`: the breaks a match takes in, as runs of one kind ("0,2C0L"); absent when none. */
  matches: { start: number; end: number; line: number; column: number; lenUtf16: number; lineBreaks?: string }[];
  nextOffset: number | null;
  nextResume: SearchPosition | null;
  /** The file grew since the version the search named (a log appended to): that version, the
   *  start of the file now, was searched, and the new lines were not. */
  grown?: boolean;
}

export interface ReplaceResult {
  content: string;
  replacedCount: number;
  nextMatchOffset: number | null;
}

export interface SessionTab {
  path: string | null;
  cursorLine: number;
  cursorColumn: number;
  scrollTop: number;
  mode: string;
}

export interface LoadedSessionTab extends SessionTab {
  exists: boolean;
}

export interface SessionState {
  windows: { tabs: LoadedSessionTab[]; activeTabIndex: number }[];
}

export type OpenItem =
  | { kind: "file"; path: string }
  | { kind: "newFile"; path: string; mode: DocumentMode; language: string; baseline: DocumentBaseline }
  | { kind: "folder"; path: string }
  | { kind: "missing"; path: string };

export interface DefaultAppRow {
  id: string;
  name: string;
  extensions: string[];
  primary: boolean;
  currentApp: string | null;
  isDefault: boolean;
}

export interface DefaultAppStatus {
  platform: string;
  canSet: boolean;
  rows: DefaultAppRow[];
}

/** export_document's arguments; a key left undefined is not sent. */
export interface ExportRequest {
  source: string;
  title: string;
  mode: string;
  format: string;
  outPath: string;
  codeFont?: string;
  locale?: string;
  /** One item per Markdown table in document order: null, or its column widths in percent. */
  tableWidths?: (number[] | null)[];
  /** The document's file, whose folder a PDF or PNG resolves relative images against; null when untitled. */
  documentPath?: string | null;
}

/** A release the update service offers (`update_check`). */
export interface UpdateInfo {
  version: string;
  currentVersion: string;
  /** The release notes, or null when they hold nothing but white space. */
  notes: string | null;
  /** RFC 3339, or null. */
  pubDate: string | null;
}

export type UpdateCheckResult =
  | { status: "skipped" }
  | { status: "upToDate"; currentVersion: string }
  | { status: "available"; update: UpdateInfo };

export type DownloadEvent = { event: "progress"; downloaded: number; total: number | null } | { event: "finished" };

export interface PathCompletion {
  name: string;
  text: string;
  isDir: boolean;
}

/** `read_appended`: the text appended since the version the page holds, and the version it makes. */
export interface AppendedText {
  text: string;
  sizeBytes: number;
  baseline: DocumentBaseline;
  lossyDecode: boolean;
  /** When asked with the text's line ending: the runs of appended lines whose break is another. */
  otherLineEndings?: string;
}

/** `file-changed`: a followed file changed on disk; `error` when it is no longer an append of the version registered. */
export interface FileChanged {
  path: string;
  error?: string;
}

/** What the events of an index carry when a document took in its file's appended lines. */
export interface IndexGrowth {
  /** The file's new length. */
  sizeBytes?: number;
  /** The grown version, for the tabs that held the version it grew from or an earlier one of
   *  the same appends (its `chain`). */
  baseline?: DocumentBaseline;
  /** The stamp of the version the document grew from. */
  grownFrom?: string;
}

export interface IndexProgress extends IndexGrowth {
  path: string;
  linesIndexed: number;
  bytesScanned: number;
  totalBytes: number;
  percent: number;
}

export interface IndexComplete extends IndexGrowth {
  path: string;
  /** Null when the index ended without a count (the file was cut short under it, say). */
  lineCount: number | null;
  /** With a null count: why the index ended. */
  error?: string;
}
