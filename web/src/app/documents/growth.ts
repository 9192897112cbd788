// Taking in what a log's writer appends: a window that ends at the file's end reads the new lines
// as the file's change events report them, one growth at a time per tab.
import { followToLastLine, lastLineColumn, type EditorPaneHandle } from "../../editor";
import { getLineRange } from "../../native";
import {
  isWindowClean,
  mergeWindow,
  rangeEnd,
  replaceWindow,
  windowLimits,
  type FetchedEnd,
  type LineRange,
  type WindowStep,
  type WindowView,
} from "../../paging";
import type { TabStore } from "../tabStore";

/** What growth following needs of the paging it belongs to. */
export interface GrowthDeps {
  tabs: TabStore;
  savingWindow(id: string): boolean;
  paused(id: string): boolean;
  /** The lines the tab's viewport wants, when it reported them. */
  desired(id: string): LineRange | undefined;
  editorShows(id: string): EditorPaneHandle | null;
  fetchAfterEnd(
    path: string,
    window: LineRange,
    range: LineRange,
    endShownInPart: boolean,
  ): Promise<{ last: string | null; lines: string[]; lastLineShownBytes?: number }>;
  applyLastLine(id: string, window: LineRange, generation: number, last: string | null): boolean;
  applyWindowStep(
    id: string,
    planned: LineRange,
    generation: number,
    make: (view: WindowView) => WindowStep | null,
    fetchedEnd: FetchedEnd | null,
  ): boolean;
  noticeIfChanged(id: string, error: unknown): boolean;
}

export function createGrowthFollowing(deps: GrowthDeps): {
  followGrowth(ids: readonly string[], countsBefore?: ReadonlyMap<string, number | null>): Promise<void>;
} {
  const { tabs, savingWindow, editorShows, fetchAfterEnd, applyLastLine, applyWindowStep, noticeIfChanged } = deps;

  function followGrowth(ids: readonly string[], countsBefore?: ReadonlyMap<string, number | null>): Promise<void> {
    const taking: Promise<void>[] = [];
    for (const id of ids) {
      const tab = tabs.tab(id);
      if (!tab?.path || !tab.degraded) continue;
      // A window that ended short of the file's end before the growth stays as it is: only the
      // count grows, and the new lines come when the user goes there. One that is taking in the
      // growths goes on, though a growth may come while it reads the one before.
      const before = countsBefore?.get(id);
      if (typeof before === "number" && tab.windowEnd < before && !tailing.has(id)) continue;
      tailing.add(id);
      taking.push(takeInGrowth(id, tab.path));
    }
    return Promise.all(taking).then(() => undefined);
  }

  // Per tab: whether its window follows the file's end, the growth being taken in, and whether
  // the file grew again meanwhile.
  const tailing = new Set<string>();
  const growing = new Set<string>();
  const grownAgain = new Set<string>();

  /**
   * The lines appended to the file of a window that ends at the file's end, read into the window
   * with its last line read again (the writer may have left it half-written). A cursor on the last
   * line goes on to the newest (the view follows the log); otherwise the view stays where it is,
   * and the window takes the new lines only while the user looks at its end.
   */
  async function takeInGrowth(id: string, path: string): Promise<void> {
    if (growing.has(id)) {
      grownAgain.add(id);
      return;
    }
    growing.add(id);
    try {
      for (let more = true; more; ) {
        grownAgain.delete(id);
        more = (await growthStep(id, path)) || grownAgain.has(id);
      }
    } catch (e) {
      if (!noticeIfChanged(id, e)) console.error("taking in the new lines of a large file failed", e);
    } finally {
      growing.delete(id);
      grownAgain.delete(id);
    }
  }

  /** One read of new lines into the window; true when more are left to read. */
  async function growthStep(id: string, path: string): Promise<boolean> {
    const tab = tabs.tab(id);
    if (!tab || !tab.degraded || tab.path !== path || !tab.windowOriginal || savingWindow(id) || deps.paused(id)) return false;
    if (tab.windowLastLineShownBytes !== null) return false;
    const window = { start: tab.windowStart, end: tab.windowEnd };
    const generation = tab.fileGeneration;
    const view = editorShows(id)?.getView() ?? null;
    const column = view ? lastLineColumn(view.state) : null;
    const want = deps.desired(id);
    const lookingAtEnd = column !== null || !want || window.end - want.end <= windowLimits.overscan;
    const count = tab.lineCount ?? window.end;
    if (!lookingAtEnd) {
      tailing.delete(id);
      return false;
    }
    if (column !== null && count - window.end > windowLimits.maxLines && (await takeNewest(id, path, window, generation, count)))
      return (tabs.tab(id)?.windowEnd ?? count) < count;
    // A round's growth in one read and one change of the text, as far as the window keeps lines.
    const fetchEnd = Math.min(Math.max(count, window.end), window.end + windowLimits.maxLines);
    const after = await fetchAfterEnd(path, window, { start: window.end, end: Math.max(fetchEnd, window.end) }, false);
    if (!applyLastLine(id, window, generation, after.last)) return false;
    if (after.lines.length === 0) return false;
    // Where the cursor is now: the user may have gone elsewhere (Go to Line) while the lines came.
    const now = editorShows(id)?.getView();
    const following = now ? lastLineColumn(now.state) : null;
    const end = window.end + after.lines.length;
    // Following, the window keeps the newest lines; else it keeps what the view shows.
    const keepFrom = following !== null ? end - windowLimits.maxLines : Math.min(end - windowLimits.maxLines, (want?.start ?? window.start) - windowLimits.overscan);
    const next = { start: Math.max(window.start, keepFrom), end };
    const merge = (v: WindowView) => {
      const step = mergeWindow(v, null, after.lines, next);
      return step.progress ? step : null;
    };
    // The window's new text and the cursor that follows it reach the tab's subscribers (the whole
    // page's render) once, not once each.
    const release = tabs.hold();
    try {
      if (!applyWindowStep(id, window, generation, merge, rangeEnd(after, window.end))) return false;
      const shown = editorShows(id)?.getView();
      if (shown && following !== null) followToLastLine(shown, following);
    } finally {
      release();
    }
    return end < count;
  }

  /**
   * A followed window that the growth outruns takes the newest lines the window keeps in place of
   * its own, read at once: the lines between would be read only to be dropped. False, for the
   * window to read on from its end, when it holds edits or the cursor left the last line.
   */
  async function takeNewest(id: string, path: string, window: LineRange, generation: number, count: number): Promise<boolean> {
    const from = count - windowLimits.maxLines;
    const range = await getLineRange(path, from, count);
    const now = editorShows(id)?.getView();
    const following = now ? lastLineColumn(now.state) : null;
    if (following === null) return false;
    const release = tabs.hold();
    try {
      const replace = (v: WindowView) => (isWindowClean(v) ? replaceWindow(v, from, range.lines) : null);
      if (!applyWindowStep(id, window, generation, replace, rangeEnd(range, from))) return false;
      const shown = editorShows(id)?.getView();
      if (shown) followToLastLine(shown, following);
    } finally {
      release();
    }
    return true;
  }

  return { followGrowth };
}
