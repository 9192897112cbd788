// Paging a file too large to load whole: the tab holds a window of its lines, which follows the
// editor's viewport and jumps for Go to Line. A step planned on one window is dropped when the
// window, the file or a save moved on meanwhile.
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { errorText, getLineRange, isChangedOnDisk, openFile, readDocument, releaseDocument } from "../../native";
import { documentText, type EditorPaneHandle, type FileEdge } from "../../editor";
import {
  bufferLineOf,
  desiredRange,
  farJumpDistance,
  farJumpEditLimit,
  farJumpFetch,
  farJumpRefusal,
  isWindowClean,
  lastLineShown,
  rangeEnd,
  wholeBefore,
  type FetchedEnd,
  mergeWindow,
  planFarJump,
  planWindowReset,
  planWindowStep,
  replaceWindow,
  windowLimits,
  type LineRange,
  type WindowStep,
  type WindowView,
} from "../../paging";
import type { NotificationCenter } from "../../notify";
import { formatFields } from "../format";
import { changedOnDiskNotice, fileName, type TabDoc } from "../tabs";
import type { TabStore } from "../tabStore";
import { firstWindowLines, loadWarnings, wholeTextFields } from "./open";

/** The longest Ctrl+End or Go to Line waits for the count of a file's appended lines before going on with what it has. */
export const growthCountWaitMs = 30_000;

export interface PagingDeps {
  tabs: TabStore;
  notify: Pick<NotificationCenter, "showToast">;
  editor(): EditorPaneHandle | null;
  /** True while the tab's window is being saved. */
  savingWindow(id: string): boolean;
}

export interface Paging {
  onViewportLines(id: string, first: number, end: number, count: number): void;
  /** The buffer line (0-based) that shows a file line of the active tab, fetching when needed. */
  resolveFileLine(fileLine: number): Promise<{ line: number; fetched: boolean } | null>;
  /** As `resolveFileLine`, and after a fetch waits for the editor to show the new text. */
  locateFileLine(fileLine: number): Promise<number | null>;
  pausePaging(id: string, paused: boolean): void;
  /** Go to Line (1-based line and column) in the active tab, bringing a far line of a windowed tab in first. */
  goToFileLine(line: number, column: number | null): Promise<void>;
  /**
   * Ctrl+Home or Ctrl+End in the active windowed tab: a far jump to the file's first line, or to
   * the end of its last. False, for the editor to move in its buffer, when the buffer already holds
   * that line or the file's line count is not known yet.
   */
  goToFileEdge(edge: FileEdge): boolean;
  /** Opens a windowed tab's file again as it is on disk, the view at the nearest line to where it was. */
  reopenWindow(id: string): Promise<void>;
  /** Whether a failed read says the file changed on disk; when it does, the tab shows its one notice. */
  noticeIfChanged(id: string, error: unknown): boolean;
  /**
   * The tab's file opened again: a clean tab takes the file as it is on disk; one with unsaved
   * edits shows the notice instead, whose Reload asks first.
   */
  checkOnDisk(id: string): Promise<void>;
  /** The tabs' documents took in appended lines: a window that ends at the old end goes on loading. */
  followGrowth(ids: readonly string[]): void;
  /**
   * The active windowed tab's line count after asking the file for a line past the known end: a
   * file that grew since answers it, and the count comes once the appended part is indexed.
   */
  recount(): Promise<number | null>;
}

export function createPaging(deps: PagingDeps): Paging {
  const { tabs, notify, savingWindow } = deps;
  // Per tab id: the lines the viewport wants, the running loaders, paused tabs, and the window
  // a step is being applied for (the editor reports its viewport while the step lands).
  const desired = new Map<string, LineRange>();
  const loaderRunning = new Set<string>();
  const pagingPaused = new Set<string>();
  const applying = new Map<string, LineRange>();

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


  /** Applies a step planned on `planned` and `generation`; false when stale or nothing to do. `fetchedEnd`: see lastLineShown. */
  function applyWindowStep(
    id: string,
    planned: LineRange,
    generation: number,
    make: (view: WindowView) => WindowStep | null,
    fetchedEnd: FetchedEnd | null = null,
  ): boolean {
    const tab = tabs.tab(id);
    if (!tab || !tab.windowOriginal || savingWindow(id)) return false;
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
        windowLastLineShownBytes: lastLineShown(tab.windowEnd, tab.windowLastLineShownBytes, step.view.window.end, fetchedEnd),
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
        if (savingWindow(id) || pagingPaused.has(id)) return;
        const window = { start: tab.windowStart, end: tab.windowEnd };
        const generation = tab.fileGeneration;
        // Nothing is fetched past a line shown in part: its rest is not in the window, and the
        // window's lines must follow each other in the file.
        const count = tab.windowLastLineShownBytes === null ? tab.lineCount : tab.windowEnd;
        const plan = planWindowStep(window, want, count, windowLimits);
        if (plan.kind === "noop") return;
        if (plan.kind === "reset") {
          const view = viewOfTab(tab);
          if (!view || !isWindowClean(view)) return;
          const range = await getLineRange(path, plan.fetch.start, plan.fetch.end);
          const clean = (v: WindowView) => (isWindowClean(v) ? replaceWindow(v, plan.fetch.start, range.lines) : null);
          const ok = applyWindowStep(id, window, generation, clean, rangeEnd(range, plan.fetch.start));
          if (!ok) return;
          continue;
        }
        const fetchBefore = plan.fetchBefore;
        const [before, after] = await Promise.all([
          fetchBefore ? getLineRange(path, fetchBefore.start, fetchBefore.end).then((r) => wholeBefore(r, fetchBefore.end)) : null,
          plan.fetchAfter ? getLineRange(path, plan.fetchAfter.start, plan.fetchAfter.end) : null,
        ]);
        const merge = (v: WindowView) => {
          const step = mergeWindow(v, before, after?.lines ?? null, plan.next);
          return step.progress ? step : null;
        };
        const ok = applyWindowStep(id, window, generation, merge, after && plan.fetchAfter ? rangeEnd(after, plan.fetchAfter.start) : null);
        if (!ok) return;
      }
    } catch (e) {
      if (!noticeIfChanged(id, e)) console.error("loading more of a large file failed", e);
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
    if (!view || !tab.path || savingWindow(tab.id)) return null;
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
        const clean = (v: WindowView) => (isWindowClean(v) ? replaceWindow(v, plan.fetch.start, range.lines) : null);
        applyWindowStep(tab.id, window, generation, clean, rangeEnd(range, plan.fetch.start));
      } else {
        // Edited, the window grows to the line; never past a line it shows in part.
        if (fileLine >= window.end && tab.windowLastLineShownBytes !== null) return null;
        const fetch = farJumpFetch(window, fileLine, windowLimits);
        const range = await getLineRange(path, fetch.start, fetch.end);
        const before = fileLine < window.start ? wholeBefore(range, fetch.end) : null;
        if (fileLine < window.start && !before) return null;
        const after = fileLine < window.start ? null : range.lines;
        const span = {
          start: window.start - (before?.length ?? 0),
          end: window.end + (after?.length ?? 0),
        };
        applyWindowStep(tab.id, window, generation, (v) => mergeWindow(v, before, after, span), after ? rangeEnd(range, fetch.start) : null);
      }
    } catch (e) {
      if (noticeIfChanged(tab.id, e)) return null;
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

  function pausePaging(id: string, paused: boolean): void {
    if (paused) pagingPaused.add(id);
    else pagingPaused.delete(id);
  }

  async function goToFileLine(line: number, column: number | null): Promise<void> {
    const tab = tabs.activeTab();
    const editor = deps.editor();
    if (!tab || !editor) return;
    if (!tab.degraded) {
      editor.goToLine(line, column ?? undefined);
      return;
    }
    pausePaging(tab.id, true);
    try {
      const found = await locateFileLine(Math.max(0, line - 1));
      if (found !== null) editor.goToLine(found + 1, column ?? undefined);
      else editor.getView()?.focus();
    } finally {
      pausePaging(tab.id, false);
    }
  }

  function goToFileEdge(edge: FileEdge): boolean {
    const tab = tabs.activeTab();
    if (!tab || !tab.degraded || !tab.windowOriginal) return false;
    if (edge === "first") {
      if (tab.windowStart === 0) return false;
      void goToFileLine(1, 1);
      return true;
    }
    if (tab.lineCount === null) return false;
    // The end may have moved since the count: a log another program writes to grows.
    void recount().then((count) => {
      const now = tabs.activeTab();
      if (now?.id === tab.id && count !== null) void goToFileLine(count, Number.MAX_SAFE_INTEGER);
    });
    return true;
  }

  /** Resolves once the tab's line count is known and not indexing, or it is gone; at most `limitMs`. */
  function countSettled(id: string, limitMs: number): Promise<void> {
    return new Promise((resolve) => {
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        unsubscribe();
        clearTimeout(timer);
        resolve();
      };
      const check = () => {
        const t = tabs.tab(id);
        if (!t || (t.indexingPercent === null && t.lineCount !== null)) finish();
      };
      const unsubscribe = tabs.subscribe(check);
      const timer = setTimeout(finish, limitMs);
      check();
    });
  }

  async function recount(): Promise<number | null> {
    const tab = tabs.activeTab();
    if (!tab?.path || !tab.degraded || tab.lineCount === null) return tab?.lineCount ?? null;
    const id = tab.id;
    const known = tab.lineCount;
    try {
      const probe = await getLineRange(tab.path, known, known + 1);
      // Grown: the count follows from the index of the appended part, which the events report.
      if (probe.lines.length > 0) await countSettled(id, growthCountWaitMs);
    } catch (e) {
      noticeIfChanged(id, e);
      return null;
    }
    return tabs.tab(id)?.lineCount ?? null;
  }

  function followGrowth(ids: readonly string[]): void {
    for (const id of ids) {
      const tab = tabs.tab(id);
      if (tab?.path && desired.has(id)) void loadMoreLines(id, tab.path);
    }
  }

  function noticeIfChanged(id: string, error: unknown): boolean {
    if (!isChangedOnDisk(error)) return false;
    const tab = tabs.tab(id);
    if (tab) tabs.updateTab(id, { diskNotice: changedOnDiskNotice(tab.title) });
    return true;
  }

  /** Where the user was in a windowed tab: the file line at the top of the view and the cursor's. */
  function placeOf(tab: TabDoc): { top: number; line: number; column: number } {
    const cursor = { line: tab.windowStart + tab.cursorLine - 1, column: tab.cursorColumn };
    const view = editorShows(tab.id)?.getView();
    if (!view) return { top: cursor.line, ...cursor };
    const block = view.lineBlockAtHeight(Math.max(0, view.scrollDOM.scrollTop - view.documentPadding.top));
    return { top: tab.windowStart + view.state.doc.lineAt(block.from).number - 1, ...cursor };
  }

  async function reopenWindow(id: string): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab?.path || !tab.degraded) return;
    const path = tab.path;
    const place = placeOf(tab);
    const generation = tab.fileGeneration;
    pausePaging(id, true);
    try {
      const reply = await openFile(path);
      const current = () => {
        const t = tabs.tab(id);
        return t && t.path === path && t.fileGeneration === generation ? t : null;
      };
      if (!current()) return;
      const fields = {
        ...formatFields(reply),
        sizeBytes: reply.sizeBytes,
        lineCount: reply.lineCount,
        indexingPercent: reply.indexComplete ? null : 0,
        baseline: reply.baseline ?? null,
        dirty: false,
        diskNotice: null,
        fileGeneration: generation + 1,
      };
      if (!reply.degraded) {
        // Now small enough to hold whole: the tab becomes a whole document.
        const doc = await readDocument(path).finally(() => void releaseDocument(path));
        if (!current()) return;
        tabs.updateTab(id, { ...fields, ...wholeTextFields(doc), degraded: false, windowOriginal: null });
        deps.editor()?.resetHistory(id);
        loadWarnings(notify, fileName(path), doc);
        return;
      }
      // The count as the events bring it, while the old window stays until the new one is in. The
      // events name the version opened: the tab holds its stamp from now on, or it would not take them.
      tabs.updateTab(id, { lineCount: reply.lineCount, indexingPercent: fields.indexingPercent, baseline: fields.baseline });
      const length = Math.max(firstWindowLines, tab.windowEnd - tab.windowStart);
      const around = (count: number | null) => {
        const anchor = count === null ? place.top : Math.min(place.top, Math.max(0, count - 1));
        const plan = planWindowReset({ start: anchor, end: anchor + length }, count, windowLimits);
        return { anchor, start: plan.next.start, end: plan.next.end };
      };
      let at = around(reply.lineCount);
      let range = await getLineRange(path, at.start, at.end);
      if (range.lines.length === 0 && at.start > 0) {
        // Shorter now than where the view was: the nearest line is the last, known once indexed.
        await countSettled(id, growthCountWaitMs);
        at = around(tabs.tab(id)?.lineCount ?? 0);
        range = await getLineRange(path, at.start, at.end);
      }
      const start = at.start;
      const now = current();
      if (!now) return;
      const text = range.lines.join("\n");
      const window = { start, end: start + range.lines.length };
      const editor = editorShows(id);
      applying.set(id, window);
      try {
        const shown = editor
          ? (editor.applyExternalChanges([{ from: 0, to: editor.getView()!.state.doc.length, insert: text }], {
              lineNumberOffset: start,
            }) ?? text)
          : text;
        const { lineCount: _count, indexingPercent: _percent, ...rest } = fields;
        const lastShown = range.lastLineShownBytes ?? null;
        const fetched = { windowStart: window.start, windowEnd: window.end, windowOriginal: range.lines, windowLastLineShownBytes: lastShown };
        tabs.updateTab(id, { ...rest, content: shown, ...fetched });
      } finally {
        applying.delete(id);
      }
      deps.editor()?.resetHistory(id);
      const view = editorShows(id)?.getView();
      if (view && range.lines.length > 0) {
        const doc = view.state.doc;
        const lineAt = (fileLine: number) => doc.line(Math.min(Math.max(1, fileLine - start + 1), doc.lines));
        const cursorLine = lineAt(place.line);
        const head = cursorLine.from + Math.min(Math.max(0, place.column - 1), cursorLine.length);
        view.dispatch({
          selection: EditorSelection.cursor(head),
          effects: EditorView.scrollIntoView(head, { y: "center" }),
        });
      }
    } catch (e) {
      notify.showToast("error", `Couldn't reload ${tab.title}: ${errorText(e)}`);
    } finally {
      pausePaging(id, false);
    }
  }

  async function checkOnDisk(id: string): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab?.path || tab.loading || tab.placeholder !== null) return;
    const path = tab.path;
    try {
      if (tab.degraded) {
        // Every read checks the version it serves: a line of the window is enough.
        await getLineRange(path, tab.windowStart, tab.windowStart + 1);
        return;
      }
      const doc = await readDocument(path);
      const now = tabs.tab(id);
      if (!now || now.path !== path || now.degraded || now.loading || doc.baseline.stamp === now.baseline?.stamp) return;
      if (now.dirty) {
        tabs.updateTab(id, { diskNotice: changedOnDiskNotice(now.title) });
        return;
      }
      tabs.updateTab(id, { ...wholeTextFields(doc), dirty: false, diskNotice: null });
      deps.editor()?.resetHistory(id);
      loadWarnings(notify, fileName(path), doc);
    } catch (e) {
      const now = tabs.tab(id);
      if (!now || now.path !== path || !isChangedOnDisk(e)) return;
      if (now.dirty) noticeIfChanged(id, e);
      else await reopenWindow(id);
    }
  }

  return {
    checkOnDisk,
    followGrowth,
    recount,
    onViewportLines,
    resolveFileLine,
    locateFileLine,
    pausePaging,
    goToFileLine,
    goToFileEdge,
    reopenWindow,
    noticeIfChanged,
  };
}
