// The native line index's events for the window's tabs. Every window hears them, and two windows
// may show two versions of one path (one opened it before another program rewrote it, one after):
// an open's events name the version indexed and go to the tabs of the path that show it (or have
// not heard of a version yet); an index that ended without a count keeps its reason to show. The
// events of a document that took in its file's appended lines go to the tabs that held the
// version it grew from or any earlier one of the same appends (the chain that started at the
// version first opened), which take the grown version's stamp and size; the paging then reaches
// the new lines. Two growths taken close together on two threads are told in either order, and
// an indexer's count may come after the next growth's first event: a tab takes only a version
// longer than its own (an append only lengthens the file), never an older one after a newer.
import { useEffect, useState } from "react";
import {
  isChangedOnDisk,
  onLineIndexComplete,
  onLineIndexProgress,
  subscribeFor,
  type DocumentBaseline,
  type IndexGrowth,
} from "../native";
import { afterIndexEvent, changedOnDiskNotice, type IndexStops, type TabDoc } from "./tabs";
import type { TabStore } from "./tabStore";

/** The longest a growth's events hold the page's render back for its count and its new lines. */
const growthHoldMs = 1_000;

/** An append shorter than this is indexed too soon for its progress to be worth showing. */
const briefGrowthBytes = 8 * 1024 * 1024;

/** The first version of the appends `baseline` is the last of: its own, when it grew from none. */
const chainOf = (baseline: DocumentBaseline): string => baseline.chain ?? baseline.stamp;

/** Whether a growth's event is for a tab that holds `held` at `heldSize` bytes. */
function takesGrowth(held: DocumentBaseline | null, heldSize: number, growth: IndexGrowth): boolean {
  const { grownFrom, baseline, sizeBytes } = growth;
  if (held === null) return false;
  if (held.stamp === grownFrom || held.stamp === baseline?.stamp) return true;
  if (baseline?.chain === undefined || chainOf(held) !== baseline.chain) return false;
  return sizeBytes !== undefined && sizeBytes > heldSize;
}

/** The tabs an index event of `path` is for. */
function tabsOfEvent(tabs: TabStore, path: string, growth: IndexGrowth): TabDoc[] {
  const { grownFrom, baseline } = growth;
  return tabs.tabs.filter((t) => {
    if (t.placeholder !== null || !tabs.isFileOf(t, path)) return false;
    // A whole text holds its own lines and shows no index once it is read: an index of its file
    // is then a window's, or one already let go. (One it waits on, while it loads or turns into a
    // window, shows.)
    if (!t.degraded && t.indexingPercent === null) return false;
    if (grownFrom !== undefined) return takesGrowth(t.baseline, t.sizeBytes, growth);
    const stamp = t.baseline?.stamp;
    return baseline === undefined || stamp === undefined || stamp === baseline.stamp;
  });
}

/** Applies an index event's patch to the tabs it is for; answers the ids of those that grew. */
export function applyIndexEvent(tabs: TabStore, path: string, growth: IndexGrowth, patch: Partial<TabDoc>): string[] {
  const { grownFrom, baseline, sizeBytes } = growth;
  const taking = tabsOfEvent(tabs, path, growth);
  if (grownFrom === undefined) {
    for (const t of taking) tabs.updateTab(t.id, patch);
    return [];
  }
  for (const t of taking) {
    // A tab already at the grown version keeps its chain: it may be another window's document
    // that reached the version this tab opened, while this tab's own document goes on from it.
    const moves = baseline !== undefined && t.baseline?.stamp !== baseline.stamp;
    tabs.updateTab(t.id, { ...patch, ...(moves ? { baseline } : {}), ...(sizeBytes !== undefined ? { sizeBytes } : {}) });
  }
  return taking.map((t) => t.id);
}

export function useIndexEvents(
  tabs: TabStore,
  onGrown?: (ids: string[], countsBefore: ReadonlyMap<string, number | null>) => Promise<void> | void,
): IndexStops {
  const [indexStops, setIndexStops] = useState<IndexStops>(() => new Map());
  useEffect(() => {
    // Per path, the hold a growth's first event took: its new size and baseline, its count and its
    // new lines reach the page's render together, once (each render of the page draws it again,
    // which costs a followed log far more than its lines). Let go at the count, and by itself
    // should no count come.
    const growing = new Map<string, () => void>();
    const holdGrowth = (path: string): void => {
      if (growing.has(path)) return;
      const release = tabs.hold();
      const timer = setTimeout(() => letGo(path), growthHoldMs);
      growing.set(path, () => {
        clearTimeout(timer);
        release();
      });
    };
    const letGo = (path: string): void => {
      growing.get(path)?.();
      growing.delete(path);
    };
    const cleanups = [
      subscribeFor(
        onLineIndexProgress((e) => {
          setIndexStops((stops) => afterIndexEvent(stops, e.path, null));
          // A followed log's append of a few lines is indexed in a moment, and its count comes with
          // the complete event: "Indexing…" shown at every growth would only cost a drawing.
          const brief = e.grownFrom !== undefined && e.totalBytes - e.bytesScanned < briefGrowthBytes;
          if (brief) holdGrowth(e.path);
          applyIndexEvent(tabs, e.path, e, brief ? {} : { indexingPercent: e.percent });
        }),
      ),
      subscribeFor(
        onLineIndexComplete((e) => {
          // Without a count the index ended early: the wait ends, and the reason is kept to show.
          const stopped = e.lineCount === null ? (e.error ?? "The line index ended without a count.") : null;
          setIndexStops((stops) => afterIndexEvent(stops, e.path, stopped));
          const countsBefore = new Map(tabs.tabs.filter((t) => tabs.isFileOf(t, e.path)).map((t) => [t.id, t.lineCount]));
          if (e.grownFrom !== undefined) holdGrowth(e.path);
          const release = () => letGo(e.path);
          const ids = applyIndexEvent(tabs, e.path, e, { indexingPercent: null, lineCount: e.lineCount });
          if (stopped !== null && isChangedOnDisk(stopped)) {
            // The file was rewritten under the index: the tabs of it say so once, with Reload.
            for (const t of tabsOfEvent(tabs, e.path, e))
              if (t.degraded) tabs.updateTab(t.id, { diskNotice: changedOnDiskNotice(t.title) });
          }
          const following = ids.length > 0 && e.lineCount !== null ? onGrown?.(ids, countsBefore) : undefined;
          void Promise.resolve(following).finally(release);
        }),
      ),
    ];
    return () => {
      cleanups.forEach((c) => c());
      [...growing.keys()].forEach(letGo);
    };
  }, [tabs, onGrown]);
  return indexStops;
}
