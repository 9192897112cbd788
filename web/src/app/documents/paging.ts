// Paging a file too large to load whole: the tab holds a window of its lines, which follows the
// editor's viewport and jumps for Go to Line. A step planned on one window is dropped when the
// window, the file or a save moved on meanwhile.
import { errorText, getLineRange } from "../../native";
import { documentText, type EditorPaneHandle } from "../../editor";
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
} from "../../paging";
import type { NotificationCenter } from "../../notify";
import type { TabDoc } from "../tabs";
import type { TabStore } from "../tabStore";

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

  /** Applies a step planned on `planned` and `generation`; false when it is stale or there is nothing to do. */
  function applyWindowStep(
    id: string,
    planned: LineRange,
    generation: number,
    make: (view: WindowView) => WindowStep | null,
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

  return { onViewportLines, resolveFileLine, locateFileLine, pausePaging, goToFileLine };
}
