// Opening, saving, restoring and closing documents: the App operations that talk to the
// document engine. Every step re-reads the tab by id after an await, so results for tabs that
// were closed or changed meanwhile are dropped.
import {
  currentWindow,
  detectLanguage,
  dialogs,
  errorText,
  getLineRange,
  isTooLargeToLoadWhole,
  loadSession,
  onOpenFiles,
  openFile,
  openNewWindow,
  readDocument,
  releaseDocument,
  reportWindowState,
  saveFile,
  saveSession,
  subscribeFor,
  takePendingOpenFiles,
  type OpenItem,
  type ReadDocumentResult,
  type SaveOptions,
  type SessionState,
} from "../native";
import { documentText, type EditorPaneHandle } from "../editor";
import {
  bufferLineOf,
  desiredRange,
  farJumpDistance,
  farJumpEditLimit,
  farJumpFetch,
  farJumpRefusal,
  isWindowClean,
  mergeWindow,
  planFarJump,
  planWindowStep,
  replaceWindow,
  windowLimits,
  type LineRange,
  type WindowStep,
  type WindowView,
} from "../paging";
import type { NotificationCenter } from "../notify";
import { encodingLabel, fileExtension, formatFields, modeFromPath, saveFormat } from "./format";
import { fileName, isPristine, lineCountOf, sameFile, saveBlockedReason, type TabDoc } from "./tabs";
import type { TabStore } from "./tabStore";

/** Files above this size are paged instead of loaded whole. */
export const wholeLoadLimitBytes = 67_108_864;
/** Whole files from this size show their first lines while the rest is read. */
export const earlyLinesThresholdBytes = 1_048_576;
export const firstWindowLines = 500;
export const sessionFlushIntervalMs = 30_000;

export interface DocumentDeps {
  tabs: TabStore;
  notify: Pick<NotificationCenter, "showToast" | "askChoice">;
  editor(): EditorPaneHandle | null;
  label(): string;
}

export type SaveErrorKind = "changed-on-disk" | "lossy-decode" | "encoding-change" | "other";

const saveCodes: [string, SaveErrorKind, string][] = [
  ["CHANGED_ON_DISK:", "changed-on-disk", "the file changed on disk since it was opened"],
  ["LOSSY_DECODE:", "lossy-decode", "the file has bytes that aren't valid in its encoding"],
  ["ENCODING_CHANGE:", "encoding-change", "the text can't be saved in the file's encoding"],
];

/** Reads a save failure's code, after an optional leading "Error:" and white space. */
export function classifySaveError(error: unknown): { kind: SaveErrorKind; message: string } {
  const raw = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  const text = raw.replace(/^\s*(Error:)?\s*/, "");
  for (const [code, kind, fallback] of saveCodes) {
    if (text.startsWith(code)) {
      const rest = text.slice(code.length).trim();
      return { kind, message: rest === "" ? fallback : rest };
    }
  }
  return { kind: "other", message: raw };
}

export interface DocumentOperations {
  openPath(path: string, options?: { activate?: boolean }): Promise<void>;
  openNewFile(item: Extract<OpenItem, { kind: "newFile" }>): void;
  openPaths(paths: string[], source: string): void;
  handleOpenItems(items: OpenItem[]): void;
  openFileDialog(): Promise<void>;
  reopenLastTab(): Promise<void>;
  retryPlaceholder(id: string): Promise<void>;
  saveTab(id?: string): Promise<boolean>;
  saveTabAs(id?: string): Promise<boolean>;
  reloadFromDisk(id: string): Promise<void>;
  closeWindow(): Promise<boolean>;
  flushSession(): Promise<void>;
  restoreSession(search?: string): Promise<void>;
  restoreFinished(): boolean;
  /** Drops, open-files, the session timer and unloading; answers the cleanup. */
  subscribeWindow(): () => void;
  onViewportLines(id: string, first: number, end: number, count: number): void;
  /** The buffer line (0-based) that shows a file line of the active tab, fetching when needed. */
  resolveFileLine(fileLine: number): Promise<{ line: number; fetched: boolean } | null>;
  pausePaging(id: string, paused: boolean): void;
  /** As `resolveFileLine`, and after a fetch waits for the editor to show the new text. */
  locateFileLine(fileLine: number): Promise<number | null>;
  markClosingLastTab(id: string | null): void;
  closingLastTab(): string | null;
}

export function createDocumentOperations(deps: DocumentDeps): DocumentOperations {
  const { tabs, notify } = deps;
  const saves = new Map<string, Promise<boolean>>();
  const windowSaving = new Set<string>();
  let restoreDone = false;
  let restoreSignal: () => void = () => {};
  const restored = new Promise<void>((resolve) => (restoreSignal = resolve));
  let closingLast: string | null = null;
  // Paging bookkeeping, per tab id.
  const desired = new Map<string, LineRange>();
  const loaderRunning = new Set<string>();
  const pagingPaused = new Set<string>();
  const applying = new Map<string, LineRange>();
  let reportedPaths: string | null = null;

  // Timings for the page benchmark: the open's answer, and the first frame that shows its lines.
  const mark = (name: string, path: string) => {
    try {
      performance.mark(name, { detail: path });
    } catch {
      // Marks are diagnostics only.
    }
  };
  // The lines are in the editor's DOM by the next frame; the task after that frame's callbacks
  // runs once it has been laid out and painted.
  const markFirstFrame = (path: string) => {
    mark("quorlix:first-lines-arrived", path);
    if (typeof requestAnimationFrame === "function")
      requestAnimationFrame(() => setTimeout(() => mark("quorlix:first-lines-shown", path), 0));
  };

  const couldntOpen = (path: string, error: unknown) =>
    notify.showToast("error", `Couldn't open ${fileName(path)}: ${errorText(error)}`);

  function loadWarnings(name: string, reply: ReadDocumentResult): void {
    if (reply.lossyDecode)
      notify.showToast(
        "error",
        `${name} has bytes that aren't valid in its encoding; they show as �. Saving will ask before replacing them.`,
      );
    if (reply.mixedLineEndings)
      notify.showToast("info", `${name} mixes line endings; saving will write them all as ${reply.lineEnding.toUpperCase()}.`);
  }

  function detectCandidates(id: string, path: string): void {
    detectLanguage(path)
      .then((r) => tabs.updateTab(id, { languageCandidates: r.candidates.map((c) => c.language) }))
      .catch(() => {});
  }

  async function openPath(path: string, options: { activate?: boolean } = {}): Promise<void> {
    const activate = options.activate ?? true;
    const already = tabs.findOpenTab(path);
    if (already) {
      tabs.activateTab(already.id, deps.editor()?.getScrollTop());
      return;
    }
    const reply = await openFile(path);
    mark("quorlix:open-file-answered", path);
    const opened = tabs.findOpenTab(path);
    if (opened) {
      tabs.activateTab(opened.id, deps.editor()?.getScrollTop());
      return;
    }
    const tab: TabDoc = {
      ...tabs.newTabDoc(),
      path,
      title: fileName(path),
      mode: reply.mode,
      language: reply.language,
      sizeBytes: reply.sizeBytes,
      ...formatFields(reply),
      degraded: reply.degraded,
      lineCount: reply.lineCount,
      baseline: reply.baseline ?? null,
      indexingPercent: reply.indexComplete ? null : 0,
      loading: true,
    };
    const current = tabs.activeTab();
    const takesFocus =
      (!!current && current.placeholder !== null && current.path !== null && sameFile(current.path, path)) ||
      tabs.isSinglePristine();
    const placeholderIndex = tabs.tabs.findIndex((t) => t.placeholder !== null && t.path !== null && sameFile(t.path, path));
    const list = [...tabs.tabs];
    const focus = activate || takesFocus;
    if (placeholderIndex >= 0) {
      const wasActive = list[placeholderIndex].id === tabs.activeId;
      list[placeholderIndex] = tab;
      tabs.replaceAll(list, focus || wasActive ? tab.id : tabs.activeId);
    } else if (tabs.isSinglePristine()) {
      tabs.replaceAll([tab], tab.id);
    } else {
      tabs.appendTab(tab, focus);
    }
    if (reply.mode === "code") detectCandidates(tab.id, path);

    try {
      if (reply.degraded) {
        const range = await getLineRange(path, 0, firstWindowLines);
        tabs.updateTab(tab.id, {
          content: range.lines.join("\n"),
          windowStart: 0,
          windowEnd: range.lines.length,
          windowOriginal: range.lines,
          loading: false,
        });
        markFirstFrame(path);
        return;
      }
      let early: Promise<unknown> = Promise.resolve();
      let wholeArrived = false;
      if (reply.sizeBytes >= earlyLinesThresholdBytes) {
        early = getLineRange(path, 0, firstWindowLines).then(
          (range) => {
            const t = tabs.tab(tab.id);
            if (t && t.loading && !wholeArrived) {
              tabs.updateTab(tab.id, { content: range.lines.join("\n") });
              markFirstFrame(path);
            }
          },
          () => {},
        );
      }
      let doc: ReadDocumentResult;
      try {
        doc = await readDocument(path);
      } finally {
        wholeArrived = true;
        void early.then(() => releaseDocument(path));
      }
      tabs.updateTab(tab.id, {
        content: doc.text,
        ...formatFields(doc),
        baseline: doc.baseline,
        sizeBytes: doc.sizeBytes,
        windowStart: 0,
        windowEnd: lineCountOf(doc.text),
        loading: false,
      });
      markFirstFrame(path);
      loadWarnings(fileName(path), doc);
    } catch (e) {
      tabs.removeTab(tab.id);
      throw e;
    }
  }

  function openNewFile(item: Extract<OpenItem, { kind: "newFile" }>): void {
    const open = tabs.findOpenTab(item.path);
    if (open) {
      tabs.activateTab(open.id, deps.editor()?.getScrollTop());
      return;
    }
    const title = fileName(item.path);
    tabs.appendTab({ ...tabs.newTabDoc(), path: item.path, title, mode: item.mode, language: item.language, baseline: item.baseline });
    notify.showToast("info", `${title} doesn't exist yet. It will be created when you save.`);
  }

  function openPaths(paths: string[], source: string): void {
    for (const path of paths) {
      openPath(path).catch((e) => {
        console.error(`Failed to open ${source} "${path}":`, e);
        couldntOpen(path, e);
      });
    }
  }

  function handleOpenItems(items: OpenItem[]): void {
    openPaths(
      items.filter((i) => i.kind === "file").map((i) => i.path),
      "file from Open With",
    );
    for (const item of items) {
      if (item.kind === "newFile") openNewFile(item);
      else if (item.kind === "folder") notify.showToast("info", `Quorlix opens files, not folders: ${fileName(item.path)} is a folder.`);
      else if (item.kind === "missing") notify.showToast("error", `File not found: ${item.path}`);
    }
  }

  async function openFileDialog(): Promise<void> {
    let path: string | null;
    try {
      path = await (await dialogs()).openFileDialog();
    } catch (e) {
      console.error("open-file dialog unavailable", e);
      return;
    }
    if (!path) return;
    await openPath(path).catch((e) => couldntOpen(path!, e));
  }

  async function reopenLastTab(): Promise<void> {
    const record = tabs.popClosed();
    if (!record) return;
    if (record.path && (record.loading || tabs.findOpenTab(record.path))) {
      await openPath(record.path).catch((e) => couldntOpen(record.path!, e));
      return;
    }
    tabs.appendTab({ ...record, id: tabs.nextId() });
  }

  async function retryPlaceholder(id: string): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab?.path) return;
    await openPath(tab.path).catch((e) => couldntOpen(tab.path!, e));
  }

  async function saveOnce(id: string, path: string, options: SaveOptions): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab) throw new Error("the tab was closed");
    const blocked = saveBlockedReason(tab);
    if (blocked) throw new Error(blocked);
    const pathBefore = tab.path;
    const renaming = pathBefore === null || pathBefore !== path;
    const stillSame = () => {
      const t = tabs.tab(id);
      return t && t.path === pathBefore ? t : null;
    };
    const sent = tab.content;
    const expectedBaseline = renaming ? undefined : (tab.baseline ?? undefined);
    if (!tab.degraded) {
      const reply = await saveFile({ path, content: sent, format: saveFormat(tab), options, expectedBaseline });
      const now = stillSame();
      if (!now) return;
      tabs.updateTab(id, {
        ...formatFields(reply),
        baseline: reply.baseline,
        sizeBytes: reply.sizeBytes,
        dirty: now.content !== sent,
        ...(renaming ? { path, title: fileName(path) } : {}),
      });
      return;
    }
    if (!tab.path || !tab.windowOriginal) throw new Error("this large file hasn't finished loading yet");
    if (windowSaving.has(id)) throw new Error("a save of this file is already in progress");
    windowSaving.add(id);
    try {
      const start = tab.windowStart;
      const reply = await saveFile({
        path,
        content: sent,
        format: saveFormat(tab),
        window: {
          startLine: start,
          endLine: tab.windowEnd,
          expectedLines: tab.windowOriginal ?? [],
          sourcePath: tab.path !== path ? tab.path : undefined,
        },
        expectedBaseline,
      });
      if (!reply.window) throw new Error("the backend did not report the saved window");
      const now = stillSame();
      if (!now) return;
      tabs.updateTab(id, {
        ...formatFields(reply),
        baseline: reply.baseline,
        sizeBytes: reply.sizeBytes,
        lineCount: reply.window.lineCount,
        indexingPercent: reply.window.indexComplete ? null : 0,
        windowStart: start,
        windowEnd: start + reply.window.regionLines.length,
        windowOriginal: reply.window.regionLines,
        fileGeneration: now.fileGeneration + 1,
        dirty: now.content !== sent,
        ...(renaming ? { path, title: fileName(path) } : {}),
      });
    } finally {
      windowSaving.delete(id);
    }
  }

  async function saveWithConflicts(id: string, path: string, initial: SaveOptions): Promise<boolean> {
    const options: SaveOptions = { ...initial };
    for (;;) {
      const tab = tabs.tab(id);
      if (!tab) return false;
      try {
        await saveOnce(id, path, options);
        return true;
      } catch (e) {
        const { kind, message } = classifySaveError(e);
        const title = tabs.tab(id)?.title ?? tab.title;
        if (kind === "changed-on-disk" && !options.overwrite) {
          const answer = await notify.askChoice(
            `“${title}” changed on disk`,
            "This file was modified (by another program, or saved from another Quorlix window) after this tab read it. Overwrite it with your version, or reload the version on disk? Reloading discards your unsaved changes in this tab.",
            [
              { id: "reload", label: "Reload from Disk", destructive: true },
              { id: "overwrite", label: "Overwrite", primary: true },
            ],
            "Cancel",
          );
          if (answer === "overwrite") {
            options.overwrite = true;
            continue;
          }
          if (answer === "reload") await reloadFromDisk(id);
          return false;
        }
        if (kind === "lossy-decode" && !options.acceptLossy) {
          const answer = await notify.askChoice(
            `“${title}” has invalid characters`,
            "Some bytes in this file aren't valid in its encoding (they show as �). Saving will replace them with that character permanently.",
            [{ id: "save", label: "Save Anyway", primary: true, destructive: true }],
          );
          if (answer !== "save") return false;
          options.acceptLossy = true;
          continue;
        }
        if (kind === "encoding-change" && !options.allowEncodingChange) {
          const label = encodingLabel(tabs.tab(id)?.encodingId ?? tab.encodingId);
          const answer = await notify.askChoice(
            `“${title}” can't be saved as ${label}`,
            `${message} Save it as UTF-8 instead? Programs that expect ${label} may then show its accented letters incorrectly.`,
            [{ id: "utf8", label: "Save as UTF-8", primary: true }],
          );
          if (answer !== "utf8") return false;
          options.allowEncodingChange = true;
          continue;
        }
        notify.showToast("error", `Save failed: ${message}`);
        return false;
      }
    }
  }

  function singleFlight(id: string, path: string, options: SaveOptions): Promise<boolean> {
    const key = JSON.stringify([id, path]);
    const running = saves.get(key);
    if (running) return running;
    const run = saveWithConflicts(id, path, options).finally(() => saves.delete(key));
    saves.set(key, run);
    return run;
  }

  function blocked(tab: TabDoc): boolean {
    const reason = saveBlockedReason(tab);
    if (reason) notify.showToast("error", reason);
    return reason !== null;
  }

  async function saveTabAs(id = tabs.activeTab()?.id): Promise<boolean> {
    const tab = id ? tabs.tab(id) : undefined;
    if (!tab || blocked(tab)) return false;
    let target: string | null;
    try {
      target = await (await dialogs()).saveFileDialog(tab.path ?? tab.title, []);
    } catch (e) {
      notify.showToast("error", `Save failed: ${errorText(e)}`);
      return false;
    }
    if (!target) return false;
    return singleFlight(tab.id, target, { overwrite: true });
  }

  async function saveTab(id = tabs.activeTab()?.id): Promise<boolean> {
    const tab = id ? tabs.tab(id) : undefined;
    if (!tab || blocked(tab)) return false;
    if (!tab.path) return saveTabAs(tab.id);
    return singleFlight(tab.id, tab.path, {});
  }

  async function reloadFromDisk(id: string): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab?.path || tab.degraded) return;
    const path = tab.path;
    try {
      const doc = await readDocument(path);
      const now = tabs.tab(id);
      if (!now || now.path !== path) return;
      tabs.updateTab(id, {
        content: doc.text,
        ...formatFields(doc),
        baseline: doc.baseline,
        sizeBytes: doc.sizeBytes,
        windowStart: 0,
        windowEnd: lineCountOf(doc.text),
        dirty: false,
      });
      deps.editor()?.resetHistory(id);
      loadWarnings(fileName(path), doc);
    } catch (e) {
      notify.showToast("error", `Couldn't reload ${tab.title}: ${errorText(e)}`);
    }
  }

  async function closeWindow(): Promise<boolean> {
    try {
      await (await currentWindow()).closeWindow();
      return true;
    } catch (e) {
      console.error("[Quorlix] window close failed:", e);
      return false;
    }
  }

  function windowState() {
    const list = tabs.tabs.filter((t) => t.id !== closingLast);
    const activeIndex = Math.max(0, list.findIndex((t) => t.id === tabs.activeId));
    return {
      tabs: list.map((t) => ({
        path: t.path,
        cursorLine: t.cursorLine,
        cursorColumn: t.cursorColumn,
        scrollTop: t.scrollTop,
        mode: t.mode,
      })),
      activeTabIndex: activeIndex,
    };
  }

  async function report(): Promise<void> {
    const state = windowState();
    await reportWindowState(deps.label(), state.tabs, state.activeTabIndex);
  }

  async function flushSession(): Promise<void> {
    if (!restoreDone) return;
    try {
      await report();
      await saveSession();
    } catch {
      // The next flush tries again.
    }
  }

  function reportIfPathsChanged(): void {
    if (!restoreDone) return;
    const paths = JSON.stringify(tabs.tabs.filter((t) => t.id !== closingLast).map((t) => t.path));
    if (paths === reportedPaths) return;
    reportedPaths = paths;
    report().catch(() => {});
  }

  async function restoreSessionWindow(
    entry: SessionState["windows"][number],
    goingAway: () => boolean,
  ): Promise<void> {
    const activePath = entry.tabs[entry.activeTabIndex]?.path ?? null;
    const made: TabDoc[] = [];
    const tooLarge: string[] = [];
    for (const stored of entry.tabs) {
      if (!stored.path) continue;
      const path = stored.path;
      const name = fileName(path);
      const base = { ...tabs.newTabDoc(), path, cursorLine: stored.cursorLine, cursorColumn: stored.cursorColumn, scrollTop: stored.scrollTop };
      if (!stored.exists) {
        made.push({
          ...base,
          title: `${name} (not found)`,
          content: `This file could not be found:\n${path}\n\nIt may have been moved or deleted since Quorlix last saved this session.`,
          placeholder: "not-found",
        });
        continue;
      }
      const [read, detected] = await Promise.allSettled([readDocument(path), detectLanguage(path)]);
      if (read.status === "rejected") {
        if (isTooLargeToLoadWhole(read.reason)) {
          tooLarge.push(path);
          continue;
        }
        made.push({
          ...base,
          title: `${name} (unreadable)`,
          content: `This file exists but could not be read:\n${path}\n\n${errorText(read.reason)}`,
          placeholder: "unreadable",
        });
        continue;
      }
      const doc = read.value;
      loadWarnings(name, doc);
      const detection = detected.status === "fulfilled" ? detected.value : null;
      const mode = stored.mode ? (stored.mode as TabDoc["mode"]) : modeFromPath(path);
      made.push({
        ...base,
        title: name,
        content: doc.text,
        ...formatFields(doc),
        baseline: doc.baseline,
        sizeBytes: doc.sizeBytes,
        windowEnd: lineCountOf(doc.text),
        mode,
        language: detection?.language || fileExtension(path) || "plaintext",
        languageCandidates: mode === "code" && detection ? detection.candidates.map((c) => c.language) : [],
      });
    }
    if (goingAway()) return;
    let chosenActive: string | null = null;
    if (made.length > 0) {
      const staying = tabs.tabs.filter((t) => !isPristine(t));
      const fresh = made.filter((t) => !t.path || !staying.some((s) => s.path && sameFile(s.path, t.path!)));
      const list = [...fresh, ...staying];
      let active: string;
      if (staying.some((t) => t.id === tabs.activeId)) active = tabs.activeId;
      else {
        const wanted = activePath ? made.find((t) => t.path && sameFile(t.path, activePath)) : made[0];
        const candidate = wanted ?? made[0];
        active = list.some((t) => t.id === candidate.id) ? candidate.id : list[0].id;
      }
      tabs.replaceAll(list, active);
      chosenActive = active;
    }
    for (const path of tooLarge) {
      if (goingAway()) break;
      const focus = path === activePath && tabs.activeId === chosenActive;
      await openPath(path, { activate: focus }).catch((e) =>
        notify.showToast("error", `Couldn't reopen ${fileName(path)}: ${errorText(e)}`),
      );
    }
    if (tooLarge.length > 0) {
      const order = entry.tabs.map((t) => t.path).filter((p): p is string => !!p);
      const rank = (t: TabDoc) => (t.path ? order.findIndex((p) => sameFile(p, t.path!)) : -1);
      const positions: number[] = [];
      const members: TabDoc[] = [];
      tabs.tabs.forEach((t, i) => {
        if (rank(t) >= 0) {
          positions.push(i);
          members.push(t);
        }
      });
      const sorted = [...members].sort((a, b) => rank(a) - rank(b));
      if (sorted.some((t, i) => t !== members[i])) {
        const list = [...tabs.tabs];
        positions.forEach((pos, i) => (list[pos] = sorted[i]));
        tabs.replaceAll(list, tabs.activeId);
      }
    }
  }


  function editorShows(id: string): EditorPaneHandle | null {
    const editor = deps.editor();
    return editor && editor.displayedDocId() === id && editor.getView() ? editor : null;
  }

  function viewOfTab(tab: TabDoc): WindowView | null {
    if (!tab.windowOriginal) return null;
    const editor = editorShows(tab.id);
    const text = editor ? documentText(editor.getView()!.state.doc) : tab.content;
    return { window: { start: tab.windowStart, end: tab.windowEnd }, original: tab.windowOriginal, text };
  }

  /** Applies a step planned on `planned` and `generation`; false when it is stale or there is nothing to do. */
  function applyWindowStep(
    id: string,
    planned: LineRange,
    generation: number,
    make: (view: WindowView) => WindowStep | null,
  ): boolean {
    const tab = tabs.tab(id);
    if (!tab || !tab.windowOriginal || windowSaving.has(id)) return false;
    if (tab.windowStart !== planned.start || tab.windowEnd !== planned.end || tab.fileGeneration !== generation) return false;
    const view = viewOfTab(tab);
    if (!view) return false;
    const step = make(view);
    if (!step) return false;
    applying.set(id, step.view.window);
    try {
      const editor = editorShows(id);
      const text = editor
        ? (editor.applyExternalChanges(step.changes, { lineNumberOffset: step.view.window.start }) ?? step.view.text)
        : step.view.text;
      tabs.updateTab(id, {
        content: text,
        windowStart: step.view.window.start,
        windowEnd: step.view.window.end,
        windowOriginal: [...step.view.original],
      });
    } finally {
      applying.delete(id);
    }
    return true;
  }

  async function loadMoreLines(id: string, path: string): Promise<void> {
    if (loaderRunning.has(id)) return;
    loaderRunning.add(id);
    try {
      for (;;) {
        const want = desired.get(id);
        const tab = tabs.tab(id);
        if (!want || !tab || !tab.degraded || tab.path !== path || !tab.windowOriginal) return;
        if (windowSaving.has(id) || pagingPaused.has(id)) return;
        const window = { start: tab.windowStart, end: tab.windowEnd };
        const generation = tab.fileGeneration;
        const plan = planWindowStep(window, want, tab.lineCount, windowLimits);
        if (plan.kind === "noop") return;
        if (plan.kind === "reset") {
          const view = viewOfTab(tab);
          if (!view || !isWindowClean(view)) return;
          const range = await getLineRange(path, plan.fetch.start, plan.fetch.end);
          const ok = applyWindowStep(id, window, generation, (v) =>
            isWindowClean(v) ? replaceWindow(v, plan.fetch.start, range.lines) : null,
          );
          if (!ok) return;
          continue;
        }
        const [before, after] = await Promise.all([
          plan.fetchBefore ? getLineRange(path, plan.fetchBefore.start, plan.fetchBefore.end).then((r) => r.lines) : null,
          plan.fetchAfter ? getLineRange(path, plan.fetchAfter.start, plan.fetchAfter.end).then((r) => r.lines) : null,
        ]);
        const ok = applyWindowStep(id, window, generation, (v) => {
          const step = mergeWindow(v, before, after, plan.next);
          return step.progress ? step : null;
        });
        if (!ok) return;
      }
    } catch (e) {
      console.error("loading more of a large file failed", e);
    } finally {
      loaderRunning.delete(id);
    }
  }

  function onViewportLines(id: string, first: number, end: number, count: number): void {
    const tab = tabs.tab(id);
    if (!tab || !tab.degraded || !tab.path || !tab.windowOriginal) return;
    const window = applying.get(id) ?? { start: tab.windowStart, end: tab.windowEnd };
    desired.set(id, desiredRange(window, first, end, count));
    void loadMoreLines(id, tab.path);
  }

  async function resolveFileLine(fileLine: number): Promise<{ line: number; fetched: boolean } | null> {
    const tab = tabs.activeTab();
    if (!tab) return null;
    if (!tab.degraded) return { line: fileLine, fetched: false };
    const inside = fileLine >= tab.windowStart && fileLine < tab.windowEnd;
    const view = viewOfTab(tab);
    if (inside) return { line: view ? bufferLineOf(view, fileLine) : fileLine - tab.windowStart, fetched: false };
    if (!view || !tab.path || windowSaving.has(tab.id)) return null;
    const window = { start: tab.windowStart, end: tab.windowEnd };
    const clean = isWindowClean(view);
    if (!clean && farJumpDistance(window, fileLine) > farJumpEditLimit) {
      notify.showToast("error", farJumpRefusal(fileLine));
      return null;
    }
    const path = tab.path;
    const generation = tab.fileGeneration;
    try {
      if (clean) {
        const plan = planFarJump(window, fileLine, tab.lineCount, windowLimits);
        if (plan.kind !== "reset") return null;
        const range = await getLineRange(path, plan.fetch.start, plan.fetch.end);
        applyWindowStep(tab.id, window, generation, (v) => (isWindowClean(v) ? replaceWindow(v, plan.fetch.start, range.lines) : null));
      } else {
        const fetch = farJumpFetch(window, fileLine, windowLimits);
        const range = await getLineRange(path, fetch.start, fetch.end);
        const before = fileLine < window.start ? range.lines : null;
        const after = fileLine < window.start ? null : range.lines;
        const span = {
          start: window.start - (before?.length ?? 0),
          end: window.end + (after?.length ?? 0),
        };
        applyWindowStep(tab.id, window, generation, (v) => mergeWindow(v, before, after, span));
      }
    } catch (e) {
      const n = new Intl.NumberFormat().format(fileLine + 1);
      notify.showToast("error", `Couldn't load line ${n}: ${errorText(e)}`);
      return null;
    }
    const now = tabs.tab(tab.id);
    if (!now || fileLine < now.windowStart || fileLine >= now.windowEnd) return null;
    const after = viewOfTab(now);
    return { line: after ? bufferLineOf(after, fileLine) : fileLine - now.windowStart, fetched: true };
  }

  async function locateFileLine(fileLine: number): Promise<number | null> {
    const id = tabs.activeTab()?.id;
    const first = await resolveFileLine(fileLine);
    if (!first) return null;
    if (!first.fetched) return first.line;
    const frame = () =>
      new Promise<void>((resolve) =>
        typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => resolve()) : setTimeout(resolve, 16),
      );
    for (let i = 0; i < 30; i++) {
      const tab = tabs.activeTab();
      if (!tab || tab.id !== id) return null;
      const editor = editorShows(tab.id);
      if (editor && documentText(editor.getView()!.state.doc) === tab.content) break;
      await frame();
    }
    const again = await resolveFileLine(fileLine);
    return again && !again.fetched ? again.line : null;
  }

  let unloading = false;

  let restoreStarted = false;

  async function restoreSession(search: string = window.location.search): Promise<void> {
    if (restoreStarted) return;
    restoreStarted = true;
    try {
      const label = deps.label();
      const params = new URLSearchParams(search);
      const restoreKey = params.get("restoreWindow");
      if (label === "main" || restoreKey !== null) {
        const session = await loadSession();
        const index = restoreKey !== null ? Number(restoreKey) : 0;
        const entry = session.windows[index];
        if (entry && entry.tabs.length > 0) await restoreSessionWindow(entry, () => unloading);
        if (label === "main") {
          for (let i = 1; i < session.windows.length; i++) {
            if (session.windows[i].tabs.length > 0) await openNewWindow(i);
          }
        }
      }
    } catch (e) {
      console.warn("[Quorlix] session restore stopped:", e);
    }
    restoreDone = true;
    restoreSignal();
    reportedPaths = JSON.stringify(tabs.tabs.map((t) => t.path));
    report().catch(() => {});
  }

  function subscribeWindow(): () => void {
    const cleanups: (() => void)[] = [];
    cleanups.push(subscribeFor(onOpenFiles((items) => handleOpenItems(items))));
    let gone = false;
    restored.then(() => {
      if (gone) return;
      takePendingOpenFiles()
        .then((items) => {
          if (!gone) handleOpenItems(items);
        })
        .catch(() => {});
    });
    currentWindow()
      .then((w) => {
        if (!gone) cleanups.push(subscribeFor(w.onDragDrop((paths) => openPaths(paths, "dropped file"))));
      })
      .catch(() => {});
    // A drop that the host did not take must never navigate the page away.
    const stopDrop = (e: DragEvent) => {
      if (e.dataTransfer?.types?.includes("Files")) e.preventDefault();
    };
    window.addEventListener("dragover", stopDrop);
    window.addEventListener("drop", stopDrop);
    const timer = setInterval(() => void flushSession(), sessionFlushIntervalMs);
    const onUnload = () => {
      unloading = true;
      void flushSession();
    };
    window.addEventListener("beforeunload", onUnload);
    const unsubscribeTabs = tabs.subscribe(reportIfPathsChanged);
    return () => {
      gone = true;
      cleanups.forEach((c) => c());
      window.removeEventListener("dragover", stopDrop);
      window.removeEventListener("drop", stopDrop);
      clearInterval(timer);
      window.removeEventListener("beforeunload", onUnload);
      unsubscribeTabs();
    };
  }

  return {
    openPath,
    openNewFile,
    openPaths,
    handleOpenItems,
    openFileDialog,
    reopenLastTab,
    retryPlaceholder,
    saveTab,
    saveTabAs,
    reloadFromDisk,
    closeWindow,
    flushSession,
    restoreSession,
    restoreFinished: () => restoreDone,
    subscribeWindow,
    onViewportLines,
    resolveFileLine,
    locateFileLine,
    pausePaging: (id, paused) => {
      if (paused) pagingPaused.add(id);
      else pagingPaused.delete(id);
    },
    markClosingLastTab: (id) => {
      closingLast = id;
    },
    closingLastTab: () => closingLast,
  };
}
