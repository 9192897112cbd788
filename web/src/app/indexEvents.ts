// The native line index's events for the window's tabs: progress and the final count go to every
// tab of the file, and an index that ended without a count keeps its reason to show. The events of
// a document that took in its file's appended lines go only to the tabs that held the version it
// grew from (another window's tab may hold another version of the path), which take the grown
// version's stamp and size; the paging then reaches the new lines.
import { useEffect, useState } from "react";
import { isChangedOnDisk, onLineIndexComplete, onLineIndexProgress, subscribeFor, type IndexGrowth } from "../native";
import { afterIndexEvent, changedOnDiskNotice, type IndexStops, type TabDoc } from "./tabs";
import type { TabStore } from "./tabStore";

/** Applies an index event's patch to the tabs it is for; answers their ids. */
export function applyIndexEvent(tabs: TabStore, path: string, growth: IndexGrowth, patch: Partial<TabDoc>): string[] {
  const { grownFrom, baseline, sizeBytes } = growth;
  if (grownFrom === undefined) {
    tabs.updateTabsByPath(path, patch);
    return [];
  }
  const held = (t: TabDoc) =>
    t.placeholder === null && tabs.isFileOf(t, path) && (t.baseline?.stamp === grownFrom || t.baseline?.stamp === baseline?.stamp);
  const ids = tabs.tabs.filter(held).map((t) => t.id);
  for (const id of ids)
    tabs.updateTab(id, { ...patch, ...(baseline ? { baseline } : {}), ...(sizeBytes !== undefined ? { sizeBytes } : {}) });
  return ids;
}

export function useIndexEvents(tabs: TabStore, onGrown?: (ids: string[]) => void): IndexStops {
  const [indexStops, setIndexStops] = useState<IndexStops>(() => new Map());
  useEffect(() => {
    const cleanups = [
      subscribeFor(
        onLineIndexProgress((e) => {
          setIndexStops((stops) => afterIndexEvent(stops, e.path, null));
          applyIndexEvent(tabs, e.path, e, { indexingPercent: e.percent });
        }),
      ),
      subscribeFor(
        onLineIndexComplete((e) => {
          // Without a count the index ended early: the wait ends, and the reason is kept to show.
          const stopped = e.lineCount === null ? (e.error ?? "The line index ended without a count.") : null;
          setIndexStops((stops) => afterIndexEvent(stops, e.path, stopped));
          const ids = applyIndexEvent(tabs, e.path, e, { indexingPercent: null, lineCount: e.lineCount });
          if (stopped !== null && isChangedOnDisk(stopped)) {
            // The file was rewritten under the index: the tabs of it say so once, with Reload.
            for (const t of tabs.tabs)
              if (t.placeholder === null && t.degraded && tabs.isFileOf(t, e.path))
                tabs.updateTab(t.id, { diskNotice: changedOnDiskNotice(t.title) });
          }
          if (ids.length > 0 && e.lineCount !== null) onGrown?.(ids);
        }),
      ),
    ];
    return () => cleanups.forEach((c) => c());
  }, [tabs, onGrown]);
  return indexStops;
}
