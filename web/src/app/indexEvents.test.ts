// The index events of a log that another program keeps appending to, as two threads of the engine
// may send them: each read or search that finds the file grown moves the document on and tells
// at once, and the grown version's indexer follows, so the events of two growths taken close
// together can reach the page in either order. Whatever the order, every tab of the appended
// file ends at the newest version with its count; a tab of another version of the path (a
// window that opened the file after a rewrite) takes none of them.
import { describe, expect, it } from "vitest";
import type { DocumentBaseline, IndexComplete, IndexProgress } from "../native";
import { applyIndexEvent } from "./indexEvents";
import { TabStore } from "./tabStore";

const path = "/var/log/app.log";

interface Version {
  stamp: string;
  size: number;
  lines: number;
}
/** A version of the file: its length, its time, its serial number, as the engine's stamps hold them. */
function version(size: number, time: number, lines: number, inode = 7): Version {
  return { stamp: `${size}:${time}.000000000:${inode}`, size, lines };
}

// A 200 MB log, appended to four times; the first version is the one the first window opened.
const [A, B, C, D, E] = [
  version(200_000_000, 100, 708_000),
  version(200_001_000, 101, 708_004),
  version(200_002_300, 102, 708_009),
  version(200_002_900, 103, 708_011),
  version(200_004_000, 104, 708_015),
];
// The file rewritten (a new file renamed over the name, longer than any of the above) and opened
// again by another window, and grown once since.
const R = version(250_000_000, 200, 900_000, 8);
const R2 = version(250_001_000, 201, 900_004, 8);

type Event = { kind: "progress"; payload: IndexProgress } | { kind: "complete"; payload: IndexComplete };

/** The baseline a growth event carries: the grown version, of the chain of appends that started at `first`. */
function grownBaseline(to: Version, first: Version): DocumentBaseline {
  return { stamp: to.stamp, lossy: false, chain: first.stamp };
}

/** The event sent at once by the thread that took the growth `from` → `to`: the old end of the index over the new length. */
function tookIn(from: Version, to: Version, first = A): Event {
  const percent = (from.size / to.size) * 100;
  const growth = { sizeBytes: to.size, baseline: grownBaseline(to, first), grownFrom: from.stamp };
  return { kind: "progress", payload: { path, linesIndexed: from.lines, bytesScanned: from.size, totalBytes: to.size, percent, ...growth } };
}

/** The grown version's indexer, done. */
function indexed(from: Version, to: Version, first = A): Event {
  const growth = { sizeBytes: to.size, baseline: grownBaseline(to, first), grownFrom: from.stamp };
  return { kind: "complete", payload: { path, lineCount: to.lines, ...growth } };
}

/** The events of an open's own index (not a growth): they name the version opened. */
function opened(v: Version): Event {
  return { kind: "complete", payload: { path, lineCount: v.lines, baseline: { stamp: v.stamp, lossy: false } } };
}

/** What useIndexEvents does with each event, for one window's tabs. */
function deliver(tabs: TabStore, e: Event): string[] {
  if (e.kind === "progress") return applyIndexEvent(tabs, e.payload.path, e.payload, { indexingPercent: e.payload.percent });
  return applyIndexEvent(tabs, e.payload.path, e.payload, { indexingPercent: null, lineCount: e.payload.lineCount });
}

/** A window with one tab of the log at `v`, as an open (or the growth events before) left it. */
function windowAt(v: Version, first?: Version): TabStore {
  const tabs = new TabStore(() => ({ wrapDefault: true, rulerDefault: false }));
  const baseline: DocumentBaseline = first ? { stamp: v.stamp, lossy: false, chain: first.stamp } : { stamp: v.stamp, lossy: false };
  tabs.appendTab({ ...tabs.newTabDoc(), path, title: "app.log", degraded: true, sizeBytes: v.size, lineCount: v.lines, baseline });
  return tabs;
}

function shown(tabs: TabStore) {
  const t = tabs.tabs.find((x) => x.path === path)!;
  return { stamp: t.baseline?.stamp, sizeBytes: t.sizeBytes, lineCount: t.lineCount, indexingPercent: t.indexingPercent };
}

const at = (v: Version) => ({ stamp: v.stamp, sizeBytes: v.size, lineCount: v.lines, indexingPercent: null });

describe("index events of a growing log, in any order", () => {
  const cases: { name: string; tab: TabStore; events: Event[]; ends: ReturnType<typeof at> }[] = [
    {
      name: "in order",
      tab: windowAt(A),
      events: [tookIn(A, B), indexed(A, B), tookIn(B, C), indexed(B, C), tookIn(C, D), indexed(C, D)],
      ends: at(D),
    },
    {
      // The search thread took B → C, the read thread C → D, and the read told first; C's indexer
      // was cancelled by the growth to D before it began, so nothing of C follows.
      name: "two growths told in reverse",
      tab: windowAt(B, A),
      events: [tookIn(C, D), indexed(C, D), tookIn(B, C)],
      ends: at(D),
    },
    {
      name: "reversed at the first version opened",
      tab: windowAt(A),
      events: [tookIn(B, C), indexed(B, C), tookIn(A, B)],
      ends: at(C),
    },
    {
      // C's indexer finished before the growth to D cancelled it, and told after D's first event.
      name: "a late count of an older version after a newer one's progress",
      tab: windowAt(B, A),
      events: [tookIn(B, C), tookIn(C, D), indexed(B, C), indexed(C, D)],
      ends: at(D),
    },
    {
      name: "an older version's progress after the newest count",
      tab: windowAt(B, A),
      events: [tookIn(D, E), indexed(D, E), tookIn(C, D), tookIn(B, C), indexed(C, D)],
      ends: at(E),
    },
    {
      // Only the newest version's indexer got to its end.
      name: "three growths, each told before the one before it",
      tab: windowAt(A),
      events: [tookIn(D, E), tookIn(C, D), indexed(D, E), tookIn(B, C), tookIn(A, B)],
      ends: at(E),
    },
    {
      // A window that opened the file when its document had grown to C reads the same document.
      name: "a tab opened at a grown version, told the chain by its open",
      tab: windowAt(C, A),
      events: [tookIn(D, E), indexed(D, E), tookIn(C, D)],
      ends: at(E),
    },
  ];

  it.each(cases)("$name", ({ tab, events, ends }) => {
    for (const e of events) deliver(tab, e);
    expect(shown(tab)).toEqual(ends);
  });

  it("the tab that took the newest count is told it grew; an older event after it changes nothing", () => {
    const tabs = windowAt(B, A);
    expect(deliver(tabs, tookIn(C, D))).toHaveLength(1);
    expect(deliver(tabs, indexed(C, D))).toHaveLength(1);
    expect(deliver(tabs, tookIn(B, C))).toEqual([]);
    expect(deliver(tabs, indexed(B, C))).toEqual([]);
    expect(shown(tabs)).toEqual(at(D));
    expect(tabs.tabs.find((t) => t.path === path)!.baseline).toEqual(grownBaseline(D, A));
  });
});

describe("index events of another version of the path", () => {
  it("two windows at versions of two files under one name each take their own file's events only", () => {
    // The first window shows the appended log at B; the second opened the name after a rewrite.
    const first = windowAt(B, A);
    const second = windowAt(R);
    const events = [tookIn(R, R2, R), tookIn(B, C), indexed(R, R2, R), opened(R2), indexed(B, C), tookIn(C, D), indexed(C, D)];
    for (const e of events) {
      deliver(first, e);
      deliver(second, e);
    }
    expect(shown(first)).toEqual(at(D));
    expect(shown(second)).toEqual(at(R2));
  });

  it("a tab at the version another window's document grew to keeps the appends of its own document", () => {
    // The first window opened A; the file grew to C; the second window opened C, a document of its
    // own. The first window's document then took in the same growth, A → C.
    const second = windowAt(C);
    deliver(second, indexed(A, C));
    // The second window's document grows on, told in reverse.
    for (const e of [tookIn(D, E, C), indexed(D, E, C), tookIn(C, D, C)]) deliver(second, e);
    expect(shown(second)).toEqual(at(E));
  });

  it.each([
    // The rewritten file is longer than any version the tab knows, and its events are the newest.
    { name: "a rewrite's growth, larger", events: [tookIn(R, R2, R), indexed(R, R2, R)] },
    { name: "a rewrite's own index", events: [opened(R)] },
    // Same serial number, a new start (the file cut and written again in place).
    { name: "a rewrite in place", events: [indexed(version(100, 300, 2), version(200_005_000, 301, 708_100), version(100, 300, 2))] },
  ])("a tab of an appended log refuses $name", ({ events }) => {
    const tabs = windowAt(B, A);
    for (const e of events) expect(deliver(tabs, e)).toEqual([]);
    expect(shown(tabs)).toEqual(at(B));
  });
});
