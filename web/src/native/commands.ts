// One wrapper per native command: the command name, the argument keys, and which failures
// are swallowed. Nothing here holds state, retries or shows anything; callers decide.
import { invoke } from "./bridge";
import { MessageChannel } from "./channel";
import type {
  AppendedText,
  DefaultAppStatus,
  DocumentBaseline,
  DocumentMode,
  DownloadEvent,
  ExportRequest,
  HighlightResponse,
  LanguageDetection,
  LineRange,
  OpenFileResult,
  OpenItem,
  PathCompletion,
  ReadDocumentResult,
  ReplaceResult,
  SaveFileRequest,
  SaveFileResult,
  SearchOptions,
  SearchPosition,
  SearchResult,
  SessionState,
  SessionTab,
  SettledHighlights,
  SyntaxEdit,
  UpdateCheckResult,
} from "./types";

// Calls that only polish the experience are fired and forgotten.
function fireAndForget(cmd: string, args: Record<string, unknown> = {}): void {
  invoke(cmd, args).catch(() => {});
}

export function openFile(path: string): Promise<OpenFileResult> {
  return invoke("open_file", { path });
}

export function readDocument(path: string): Promise<ReadDocumentResult> {
  return invoke("read_document", { path });
}

export async function releaseDocument(path: string): Promise<void> {
  try {
    await invoke("release_document", { path });
  } catch {
    // The engine drops the registration with the window anyway.
  }
}

/** Keeps the file of a text held whole watched, so that its appends and rotations are heard ("file-changed"). */
export function watchFile(path: string): void {
  fireAndForget("watch_file", { path });
}

export function unwatchFile(path: string): void {
  fireAndForget("unwatch_file", { path });
}

/**
 * What the file holds past the version `baseline` names, as text with LF breaks, and its breaks
 * unlike `lineEnding` (the text's own); fails as a changed file's read does.
 */
export function readAppended(path: string, baseline: string, encoding: string, lineEnding: string): Promise<AppendedText> {
  return invoke("read_appended", { path, baseline, encoding, lineEnding });
}

export function saveFile(request: SaveFileRequest): Promise<SaveFileResult> {
  const { path, content, window, format, options, expectedBaseline } = request;
  // A window save ignores `options`; sending none keeps the request to what it means.
  return invoke("save_file", {
    path,
    content,
    window,
    format,
    options: window ? undefined : options,
    expectedBaseline: expectedBaseline ?? undefined,
  });
}

export function getLineRange(path: string, startLine: number, endLine: number): Promise<LineRange> {
  return invoke("get_line_range", { path, startLine, endLine });
}

export function detectLanguage(path: string): Promise<LanguageDetection> {
  return invoke("detect_language", { path });
}

export function getSyntaxHighlights(
  path: string,
  source: string,
  range?: { startByte: number; endByte: number },
  languageOverride?: string,
): Promise<HighlightResponse> {
  return invoke("get_syntax_highlights", {
    path,
    source,
    startByte: range?.startByte,
    endByte: range?.endByte,
    languageOverride,
  });
}

export function applySyntaxEdit(path: string, newSource: string, edit: SyntaxEdit): Promise<HighlightResponse> {
  return invoke("apply_syntax_edit", { path, newSource, edit });
}

/** When typing pauses: the native side parses `source` afresh and answers where the page's marks differ. */
export function settleSyntaxHighlights(path: string, source: string): Promise<SettledHighlights> {
  return invoke("settle_syntax_highlights", { path, source });
}

export function forgetSyntaxState(path: string): Promise<void> {
  return invoke("forget_syntax_state", { path });
}

export function searchFile(
  path: string,
  query: string,
  options: SearchOptions,
  startOffset = 0,
  maxMatches = 200,
  resume: SearchPosition | null = null,
  expectedBaseline: DocumentBaseline | null = null,
): Promise<SearchResult> {
  // With the version the tab holds, a search of another version fails as changed instead of
  // answering matches at lines the tab does not have.
  return invoke("search_file", { path, query, options, startOffset, maxMatches, resume, expectedBaseline: expectedBaseline ?? undefined });
}

export function replaceInBuffer(
  content: string,
  query: string,
  options: SearchOptions,
  replacement: string,
  startAt: number,
  replaceAll: boolean,
): Promise<ReplaceResult> {
  return invoke("replace_in_buffer", { content, query, options, replacement, startAt, replaceAll });
}

export function reportWindowState(label: string, tabs: SessionTab[], activeTabIndex: number): Promise<void> {
  return invoke("report_window_state", { label, tabs, activeTabIndex });
}

export function saveSession(): Promise<void> {
  return invoke("save_session");
}

export function loadSession(): Promise<SessionState> {
  return invoke("load_session");
}

export function openNewWindow(restoreIndex?: number): Promise<string> {
  return invoke("open_new_window", { restoreIndex });
}

export function takePendingOpenFiles(): Promise<OpenItem[]> {
  return invoke("take_pending_open_files");
}

export function defaultAppStatus(): Promise<DefaultAppStatus> {
  return invoke("default_app_status");
}

export function makeDefaultApp(ids: string[]): Promise<DefaultAppStatus> {
  return invoke("make_default_app", { ids });
}

export function exportDocument(request: ExportRequest): Promise<void> {
  return invoke("export_document", { ...request });
}

export async function setMenuAccelerators(accelerators: Record<string, string | null>): Promise<string[]> {
  try {
    const rejected = await invoke<string[] | null>("set_menu_accelerators", { accelerators });
    return Array.isArray(rejected) ? rejected : [];
  } catch {
    return [];
  }
}

export function syncThemeMenu(theme: string): void {
  fireAndForget("sync_theme_menu", { theme });
}

export function syncViewMenu(wordWrap: boolean, ruler: boolean, rulerColumn: number): void {
  fireAndForget("sync_view_menu", { wordWrap, ruler, rulerColumn });
}

export function updateCheck(manual: boolean): Promise<UpdateCheckResult> {
  return invoke("update_check", { manual });
}

export function updateDownload(onEvent: (event: DownloadEvent) => void): Promise<void> {
  const channel = new MessageChannel<DownloadEvent>(onEvent);
  return invoke("update_download", { onEvent: channel.toJSON() });
}

export function updateInstallAndRestart(): Promise<void> {
  return invoke("update_install_and_restart");
}

export function quitCancelled(): void {
  fireAndForget("quit_cancelled");
}

export function completePath(input: string): Promise<PathCompletion[]> {
  return invoke("complete_path", { input });
}

export function resolveOpenPath(input: string): Promise<string> {
  return invoke("resolve_open_path", { input });
}

/** The failure of `read_document` for files over the whole-load limit. */
export function isTooLargeToLoadWhole(error: unknown): boolean {
  return errorText(error).includes("file too large to load whole");
}

/**
 * A failure as the page shows it: a command's error text unchanged, an error raised inside
 * the page as "Error: " and its message.
 */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return `Error: ${error.message}`;
  return String(error);
}

const changedOnDiskTexts = [
  /^\s*(Error:\s*)?CHANGED_ON_DISK:/,
  / was (changed|truncated) by another program while it was open/,
  / was overwritten by an export from Quorlix while it was open/,
];

/** Whether a failure says that the file is no longer the version the document holds. */
export function isChangedOnDisk(error: unknown): boolean {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  return changedOnDiskTexts.some((pattern) => pattern.test(text));
}

export type { DocumentMode };
