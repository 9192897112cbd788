// The native line index's events for the window's tabs: progress and the final count go to every
// tab of the file, and an index that ended without a count keeps its reason to show.
import { useEffect, useState } from "react";
import { onLineIndexComplete, onLineIndexProgress, subscribeFor } from "../native";
import { afterIndexEvent, type IndexStops } from "./tabs";
import type { TabStore } from "./tabStore";

export function useIndexEvents(tabs: TabStore): IndexStops {
  const [indexStops, setIndexStops] = useState<IndexStops>(() => new Map());
  useEffect(() => {
    const cleanups = [
      subscribeFor(
        onLineIndexProgress((e) => {
          setIndexStops((stops) => afterIndexEvent(stops, e.path, null));
          tabs.updateTabsByPath(e.path, { indexingPercent: e.percent });
        }),
      ),
      subscribeFor(
        onLineIndexComplete((e) => {
          // Without a count the index ended early: the wait ends, and the reason is kept to show.
          const stopped = e.lineCount === null ? (e.error ?? "The line index ended without a count.") : null;
          setIndexStops((stops) => afterIndexEvent(stops, e.path, stopped));
          tabs.updateTabsByPath(e.path, { indexingPercent: null, lineCount: e.lineCount });
        }),
      ),
    ];
    return () => cleanups.forEach((c) => c());
  }, [tabs]);
  return indexStops;
}
