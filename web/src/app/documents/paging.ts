// Paging a file too large to load whole: the tab holds a window of its lines, which follows the
// editor's viewport and jumps for Go to Line. A step planned on one window is dropped when the
// window, the file or a save moved on meanwhile.
import { errorText, getLineRange } from "../../native";
import { documentText, type EditorPaneHandle, type FileEdge } from "../../editor";
import {
  bufferLineOf,
  desiredRange,
  farJumpDistance,
  farJumpEditLimit,
  farJumpFetch,
  farJumpRefusal,
  pastLongLineRefusal,
  isWindowClean,
  lastLineShown,
  rangeEnd,
  wholeBefore,
  type FetchedEnd,
  mergeWindow,
  planFarJump,
  planWindowStep,
  refreshLastLine,
  replaceWindow,
  windowLimits,
  type LineRange,
  type WindowStep,
  type WindowView,
} from "../../paging";
import type { NotificationCenter } from "../../notify";
import type { TabDoc } from "../tabs";
import type { TabStore } from "../tabStore";
import { createDiskChecks } from "./disk";
import { createGrowthFollowing } from "./growth";
import { countPasses, createWindowReload, growthCountWaitMs } from "./reload";

export { growthCountWaitMs };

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
  /**
   * As `resolveFileLine`, and after a fetch waits for the editor to show the new text. `onDisk`: the
   * line is known to be in the file (a search found it), so a count that has not reached it yet
   * is waited for.
   */
  locateFileLine(fileLine: number, onDisk?: boolean): Promise<number | null>;
  pausePaging(id: string, paused: boolean): void;
  /** Go to Line (1-based line and column) in the active tab, bringing a far line of a windowed tab in first. */
  goToFileLine(line: number, column: number | null): Promise<void>;
  /**
   * Ctrl+Home or Ctrl+End in the active windowed tab: a far jump to the file's first line, or to
   * the end of its last. False, for the editor to move in its buffer, when the buffer already holds
   * that line or the file's line count is not known yet.
   */
  goToFileEdge(edge: FileEdge): boolean;
  /**
   * Opens a windowed tab's file again as it is on disk, the view at the nearest line to where it
   * was; a whole tab's file that grew past the whole-load limit opens as a window the same way.
   */
  reopenWindow(id: string): Promise<void>;
  /** Whether a failed read says the file changed on disk; when it does, the tab shows its one notice. */
  noticeIfChanged(id: string, error: unknown): boolean;
  /**
   * The tab's file opened again: a clean tab takes the file as it is on disk; one with unsaved
   * edits shows the notice instead, whose Reload asks first.
   */
  checkOnDisk(id: string): Promise<void>;
  /**
   * The tabs' documents took in appended lines: a window that ended at the old end (`countsBefore`,
   * the tabs' counts before) takes in the new ones; settles once they are in.
   */
  followGrowth(ids: readonly string[], countsBefore?: ReadonlyMap<string, number | null>): Promise<void>;
  /** The cursor of a windowed tab moved to a buffer line (1-based): near the file's end, its last line is read again. */
  onCursorLine(id: string, line: number): void;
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
  const reopenWindow = createWindowReload({
    tabs,
    notify,
    editor: deps.editor,
    editorShows,
    pausePaging,
    applying: (id, window) => (window ? applying.set(id, window) : applying.delete(id)),
  });

  const { noticeIfChanged, checkOnDisk } = createDiskChecks({ tabs, notify, editor: deps.editor, reopenWindow });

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

  /**
   * The lines of `range`, which starts at the window's end, and the window's last line read again:
   * the file may have held it unfinished when it was read, and the new lines go on after it.
   */
  async function fetchAfterEnd(
    path: string,
    window: LineRange,
    range: LineRange,
    endShownInPart: boolean,
  ): Promise<{ last: string | null; lines: string[]; lastLineShownBytes?: number }> {
    // A last line shown in part is never read again here: its rest stays on disk (see lastLineShown).
    const again = window.end > window.start && range.start === window.end && !endShownInPart;
    const reply = await getLineRange(path, again ? range.start - 1 : range.start, range.end);
    if (!again) return { last: null, lines: reply.lines, lastLineShownBytes: reply.lastLineShownBytes };
    // The line read again, now too long to show whole, stays as it was.
    const cutAlone = reply.lines.length === 1 && reply.lastLineShownBytes !== undefined;
    return { last: cutAlone ? null : (reply.lines[0] ?? null), lines: reply.lines.slice(1), lastLineShownBytes: reply.lastLineShownBytes };
  }

  /** Takes in the window's last line as read again; false when the window moved on meanwhile. */
  function applyLastLine(id: string, window: LineRange, generation: number, last: string | null): boolean {
    if (last === null) return true;
    // Mostly the line is as it was read: nothing to take in, and no copy of the window's text to make.
    const tab = tabs.tab(id);
    const same = tab && tab.windowStart === window.start && tab.windowEnd === window.end && tab.fileGeneration === generation;
    if (same && !savingWindow(id) && tab.windowOriginal?.at(-1) === last) return true;
    let current = false;
    applyWindowStep(id, window, generation, (v) => {
      current = true;
      const step = refreshLastLine(v, last);
      return step.progress ? step : null;
    });
    return current;
  }

  /** After the file grew: the window's last line read again, in case it was read unfinished. */
  async function refreshTail(id: string, path: string): Promise<void> {
    // A step of the loader or a jump may land meanwhile; one that fetched after the end read
    // the line again itself, and any other leaves the end where it was for the next try.
    for (let tries = 0; tries < 3; tries++) {
      const tab = tabs.tab(id);
      if (!tab || !tab.degraded || tab.path !== path || !tab.windowOriginal || tab.windowEnd <= tab.windowStart) return;
      if (tab.windowLastLineShownBytes !== null) return;
      const window = { start: tab.windowStart, end: tab.windowEnd };
      const generation = tab.fileGeneration;
      try {
        const reply = await getLineRange(path, window.end - 1, window.end);
        const last = reply.lastLineShownBytes === undefined ? (reply.lines[0] ?? null) : null;
        if (applyLastLine(id, window, generation, last)) return;
      } catch (e) {
        if (!noticeIfChanged(id, e)) console.error("reading the last line of a large file again failed", e);
        return;
      }
    }
  }

  /**
   * Whether the window ends at the file's last line, which the writer of a log may not have
   * finished when it was read: the index counts a last line with no line break yet as a line.
   */
  function endMayBeUnfinished(tab: TabDoc): boolean {
    return (
      tab.degraded &&
      !!tab.windowOriginal &&
      tab.windowLastLineShownBytes === null &&
      tab.windowEnd > tab.windowStart &&
      tab.lineCount !== null &&
      tab.windowEnd >= tab.lineCount
    );
  }

  // Per tab, the read of its last line that the user's look at the file's end started.
  const endReads = new Map<string, Promise<void>>();

  /**
   * The user looks at the end of a window that is the file's end (Go to Line, Find, the arrows, a
   * scroll): its last line is read again, in case it was read half-written. The read also takes in
   * what the file grew by, whose events bring the lines after it.
   */
  function lookAtEnd(id: string, near: number): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab?.path || !endMayBeUnfinished(tab) || near < tab.windowEnd - windowLimits.overscan) return Promise.resolve();
    const running = endReads.get(id);
    if (running) return running;
    const run = refreshTail(id, tab.path).finally(() => endReads.delete(id));
    endReads.set(id, run);
    return run;
  }

  const { followGrowth } = createGrowthFollowing({
    tabs,
    savingWindow,
    paused: (id) => pagingPaused.has(id),
    desired: (id) => desired.get(id),
    editorShows,
    fetchAfterEnd,
    applyLastLine,
    applyWindowStep,
    noticeIfChanged,
  });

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
          plan.fetchAfter ? fetchAfterEnd(path, window, plan.fetchAfter, tab.windowLastLineShownBytes !== null) : null,
        ]);
        if (!applyLastLine(id, window, generation, after?.last ?? null)) return;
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
    const want = desiredRange(window, first, end, count);
    desired.set(id, want);
    void loadMoreLines(id, tab.path);
    void lookAtEnd(id, want.end);
  }

  function onCursorLine(id: string, line: number): void {
    const tab = tabs.tab(id);
    if (tab?.degraded) void lookAtEnd(id, tab.windowStart + line - 1);
  }

  // A jump planned on a window that a loader step moved meanwhile (a growing log's lines coming
  // in) is tried again on the window as it is now, at most this often.
  const staleJumpTries = 3;

  async function resolveFileLine(fileLine: number, tries = staleJumpTries): Promise<{ line: number; fetched: boolean } | null> {
    const looked = tabs.activeTab();
    // A line near the file's end is shown as the file holds it now, not as a writer left it half-way.
    if (looked?.degraded && fileLine < looked.windowEnd) await lookAtEnd(looked.id, fileLine);
    const tab = tabs.activeTab();
    if (!tab || tab.id !== looked?.id) return null;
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
        let start = plan.fetch.start;
        let range = await getLineRange(path, start, plan.fetch.end);
        // A line too long to read whole ends a reply, and a window: past it, the window starts after it.
        while (range.lastLineShownBytes !== undefined && range.lines.length > 0 && fileLine >= start + range.lines.length) {
          start += range.lines.length;
          range = await getLineRange(path, start, Math.max(plan.fetch.end, fileLine + 1));
        }
        const [from, fetched] = [start, range];
        const clean = (v: WindowView) => (isWindowClean(v) ? replaceWindow(v, from, fetched.lines) : null);
        // A reset takes the place of the whole window, so a loader step that moved it meanwhile (a
        // growing log's new lines, several a second) does not make it stale: only edits would.
        const now = tabs.tab(tab.id);
        const current = now ? { start: now.windowStart, end: now.windowEnd } : window;
        applyWindowStep(tab.id, current, generation, clean, rangeEnd(fetched, from));
      } else {
        // Edited, the window grows to the line; never past a line it shows in part.
        if (fileLine >= window.end && tab.windowLastLineShownBytes !== null) {
          notify.showToast("error", pastLongLineRefusal(fileLine, window.end - 1));
          return null;
        }
        const fetch = farJumpFetch(window, fileLine, windowLimits);
        const range = await getLineRange(path, fetch.start, fetch.end);
        const before = fileLine < window.start ? wholeBefore(range, fetch.end) : null;
        if (fileLine < window.start && !before) {
          // The lines stop short of the window at a line too long to read whole.
          if (range.lastLineShownBytes !== undefined)
            notify.showToast("error", pastLongLineRefusal(fileLine, range.startLine + range.lines.length - 1));
          return null;
        }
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
    const moved = !!now && (now.windowStart !== window.start || now.windowEnd !== window.end) && now.fileGeneration === generation;
    if (now && (fileLine < now.windowStart || fileLine >= now.windowEnd))
      return moved && tries > 1 && tabs.activeTab()?.id === tab.id ? resolveFileLine(fileLine, tries - 1) : null;
    if (!now) return null;
    const after = viewOfTab(now);
    return { line: after ? bufferLineOf(after, fileLine) : fileLine - now.windowStart, fetched: true };
  }

  async function locateFileLine(fileLine: number, onDisk = false): Promise<number | null> {
    const id = tabs.activeTab()?.id;
    // A search of a growing log reads the file as it is, and may find a line the tab's count
    // (from the index events of the appended part) has not reached yet: a jump planned on that
    // count stops short of the line.
    const known = tabs.activeTab()?.lineCount;
    if (onDisk && id && known !== null && known !== undefined && fileLine >= known)
      await countPasses(tabs, id, fileLine, growthCountWaitMs);
    const frame = () =>
      new Promise<void>((resolve) =>
        typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => resolve()) : setTimeout(resolve, 16),
      );
    // A loader step may move the window again before the editor shows the jump's lines (a
    // growing log's new lines): then the line is brought in once more, a few times at most.
    for (let round = 0; round < staleJumpTries; round++) {
      const found = await resolveFileLine(fileLine);
      if (!found) return null;
      if (!found.fetched) return found.line;
      for (let i = 0; i < 30; i++) {
        const tab = tabs.activeTab();
        if (!tab || tab.id !== id) return null;
        const editor = editorShows(tab.id);
        if (editor && documentText(editor.getView()!.state.doc) === tab.content) break;
        await frame();
      }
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

  async function recount(): Promise<number | null> {
    const tab = tabs.activeTab();
    if (!tab?.path || !tab.degraded || tab.lineCount === null) return tab?.lineCount ?? null;
    const id = tab.id;
    const known = tab.lineCount;
    try {
      const probe = await getLineRange(tab.path, known, known + 1);
      // Grown: the count follows from the index of the appended part, which the events report.
      if (probe.lines.length > 0) await countPasses(tabs, id, known, growthCountWaitMs);
    } catch (e) {
      noticeIfChanged(id, e);
      return null;
    }
    return tabs.tab(id)?.lineCount ?? null;
  }

  return {
    checkOnDisk,
    followGrowth,
    onCursorLine,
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
