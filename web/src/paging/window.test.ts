import { describe, expect, it } from "vitest";
import {
  bufferLineOf,
  desiredRange,
  farJumpDistance,
  farJumpRefusal,
  isWindowClean,
  matchUnchangedLines,
  mergeWindow,
  planFarJump,
  planWindowStep,
  refreshLastLine,
  replaceWindow,
  trimWindow,
  type WindowView,
} from "./window";

const lines = (start: number, end: number) => Array.from({ length: end - start }, (_, i) => `L${start + i}`);
const viewOf = (start: number, end: number, edit?: (b: string[]) => string[]): WindowView => {
  const original = lines(start, end);
  const buffer = edit ? edit([...original]) : original;
  return { window: { start, end }, original, text: buffer.join("\n") };
};
function apply(text: string, changes: { from: number; to: number; insert: string }[]): string {
  // Changes refer to the text before the list; apply from the back.
  let out = text;
  for (const c of [...changes].sort((a, b) => b.from - a.from)) out = out.slice(0, c.from) + c.insert + out.slice(c.to);
  return out;
}

describe("planWindowStep", () => {
  it.each([
    ["the first window scrolled near its end", [0, 500], [400, 460], 100_000, { kind: "extend", fetchBefore: null, fetchAfter: { start: 500, end: 1500 }, next: { start: 0, end: 1500 } }],
    ["a full window trims its top", [0, 3500], [3300, 3360], 100_000, { kind: "extend", fetchBefore: null, fetchAfter: { start: 3500, end: 4500 }, next: { start: 500, end: 4500 } }],
    ["near the top fetches before and trims the bottom", [1000, 5000], [1050, 1110], 100_000, { kind: "extend", fetchBefore: { start: 0, end: 1000 }, fetchAfter: null, next: { start: 0, end: 4000 } }],
    ["well inside", [0, 500], [0, 40], 100_000, { kind: "noop", next: { start: 0, end: 500 } }],
    ["line 0 never fetches before", [0, 4000], [0, 30], null, { kind: "noop", next: { start: 0, end: 4000 } }],
    ["a known end stops fetching after", [96_000, 100_000], [99_900, 100_000], 100_000, { kind: "noop", next: { start: 96_000, end: 100_000 } }],
    ["an unknown count still tries after", [0, 500], [400, 500], null, { kind: "extend", fetchBefore: null, fetchAfter: { start: 500, end: 1500 }, next: { start: 0, end: 1500 } }],
    ["a desired range far below resets around it", [0, 500], [3000, 3050], 100_000, { kind: "reset", fetch: { start: 2750, end: 3300 }, next: { start: 2750, end: 3300 } }],
    ["a reset is clamped into the file", [50_000, 54_000], [10, 60], 100_000, { kind: "reset", fetch: { start: 0, end: 310 }, next: { start: 0, end: 310 } }],
  ] as const)("%s", (_n, [ws, we], [ds, de], count, plan) => {
    expect(planWindowStep({ start: ws, end: we }, { start: ds, end: de }, count)).toEqual(plan);
  });

  it("a tie between front and back excess cuts the front", () => {
    // keep [1250, 5750): both edges are 1,250 lines beyond it.
    expect(trimWindow({ start: 0, end: 4200 }, { start: 500, end: 3700 })).toEqual({ start: 200, end: 4200 });
    // After the front is cut to its keep line, the back takes the rest.
    expect(trimWindow({ start: 0, end: 7000 }, { start: 1500, end: 5500 })).toEqual({ start: 1250, end: 5750 });
  });
});

describe("desiredRange", () => {
  it("counts the start from the top and the end from the bottom", () => {
    // The buffer has two more lines than the window (typed in the middle).
    expect(desiredRange({ start: 1000, end: 1500 }, 10, 502, 502)).toEqual({ start: 1010, end: 1500 });
    expect(desiredRange({ start: 1000, end: 1500 }, 600, 700, 500)).toEqual({ start: 1500, end: 1500 });
  });
});

describe("mergeWindow", () => {
  it("appends fetched lines and trims unchanged lines at the top", () => {
    const view = viewOf(0, 4000);
    const step = mergeWindow(view, null, lines(4000, 5000), { start: 1000, end: 5000 });
    expect(step.view.window).toEqual({ start: 1000, end: 5000 });
    expect(step.view.original).toEqual(lines(1000, 5000));
    expect(step.view.text).toBe(lines(1000, 5000).join("\n"));
    expect(apply(view.text, step.changes)).toBe(step.view.text);
    expect(step.changes).toHaveLength(2);
    expect(step.progress).toBe(true);
  });

  it("never drops the edited middle, so an edited window may stay longer than the limit", () => {
    const view = viewOf(0, 4000, (b) => {
      b[10] = "edited near the top";
      return b;
    });
    const step = mergeWindow(view, null, lines(4000, 5000), { start: 1000, end: 5000 });
    // Only the ten unchanged lines above the edit can go.
    expect(step.view.window).toEqual({ start: 10, end: 5000 });
    expect(step.view.text.split("\n")[0]).toBe("edited near the top");
    expect(apply(view.text, step.changes)).toBe(step.view.text);
  });

  it("keeps text typed while the fetch ran: it merges into the current text", () => {
    const view = viewOf(1000, 1500, (b) => [...b.slice(0, 200), "typed during the fetch", ...b.slice(200)]);
    const step = mergeWindow(view, lines(0, 1000), null, { start: 0, end: 1500 });
    expect(step.view.text).toContain("typed during the fetch");
    expect(step.view.window).toEqual({ start: 0, end: 1500 });
    expect(step.view.original).toEqual(lines(0, 1500));
    expect(apply(view.text, step.changes)).toBe(step.view.text);
  });

  it("fetching nothing and dropping nothing is no progress", () => {
    const view = viewOf(0, 100);
    const step = mergeWindow(view, null, [], { start: 0, end: 100 });
    expect(step.progress).toBe(false);
    expect(step.changes).toEqual([]);
  });

  it("replaceWindow swaps the whole text", () => {
    const view = viewOf(0, 3);
    const step = replaceWindow(view, 50, lines(50, 52));
    expect(step.view).toEqual({ window: { start: 50, end: 52 }, original: ["L50", "L51"], text: "L50\nL51" });
    expect(step.changes).toEqual([{ from: 0, to: view.text.length, insert: "L50\nL51" }]);
  });
});

describe("finding file lines in an edited buffer", () => {
  const edited = viewOf(100, 110, (b) => [...b.slice(0, 3), "new a", "new b", ...b.slice(5)]);
  it.each([
    [101, 1],
    [104, 4],
    [105, 5],
    [109, 9],
    [103, 3],
  ])("file line %d is buffer line %d", (file, buffer) => {
    expect(bufferLineOf(edited, file)).toBe(buffer);
  });

  it("clean and unchanged-line matching", () => {
    expect(isWindowClean(viewOf(0, 5))).toBe(true);
    expect(isWindowClean(edited)).toBe(false);
    expect(isWindowClean({ window: { start: 0, end: 0 }, original: [], text: "" })).toBe(true);
    expect(matchUnchangedLines(["a", "x", "c"], ["a", "b", "c"])).toEqual({ headFile: 1, headBuffer: 1, tailFile: 1, tailBuffer: 1 });
  });
});

describe("far jumps", () => {
  it("count the distance from the window's edges", () => {
    const window = { start: 10_000, end: 14_000 };
    expect(farJumpDistance(window, 14_000 + 19_999)).toBe(20_000);
    expect(farJumpDistance(window, 14_000 + 20_000)).toBe(20_001);
    expect(farJumpDistance(window, 0)).toBe(10_000);
  });

  it("a clean jump resets around the line with the window's length", () => {
    expect(planFarJump({ start: 0, end: 4000 }, 50_000, 100_000)).toMatchObject({ fetch: { start: 49_750, end: 54_250 } });
  });

  it("the refusal names the line with digit grouping", () => {
    expect(farJumpRefusal(34_000, "en-US")).toBe(
      "Line 34,001 is far outside the loaded part of this large file, which has unsaved changes. Save first, then go to the line.",
    );
  });
});

describe("refreshLastLine", () => {
  // The tail of a log a writer was in the middle of: the window holds the half line as it was.
  const tail = ["a=1 svc=api ok", "a=2 svc=orders wo"];
  const viewOfTail = (buffer = tail): WindowView => ({ window: { start: 700, end: 702 }, original: tail, text: buffer.join("\n") });

  it.each<[string, WindowView, string, string, string[]]>([
    ["a half line finished", viewOfTail(), "a=2 svc=orders worker=3 done", "a=1 svc=api ok\na=2 svc=orders worker=3 done", ["a=1 svc=api ok", "a=2 svc=orders worker=3 done"]],
    ["a character cut in two", { window: { start: 0, end: 1 }, original: ["user=\ufffd"], text: "user=\ufffd" }, "user=日本", "user=日本", ["user=日本"]],
    ["a line the user edited stays theirs", viewOfTail(["a=1 svc=api ok", "a=2 mine"]), "a=2 svc=orders worker=3", "a=1 svc=api ok\na=2 mine", tail],
    ["a whole line read again", viewOfTail(), "a=2 svc=orders wo", "a=1 svc=api ok\na=2 svc=orders wo", tail],
  ])("%s", (_name, view, fresh, text, original) => {
    const step = refreshLastLine(view, fresh);
    expect(step.view.text).toBe(text);
    expect(apply(view.text, step.changes)).toBe(text);
    expect(step.view.original).toEqual(original);
    expect(step.view.window).toEqual(view.window);
    expect(step.progress).toBe(text !== view.text);
  });

  it("changes only what follows the part already shown, so a cursor at its end stays", () => {
    const step = refreshLastLine(viewOfTail(), "a=2 svc=orders worker=3");
    const end = viewOfTail().text.length;
    expect(step.changes).toEqual([{ from: end, to: end, insert: "rker=3" }]);
  });

  it("then merging the appended lines gives the file as it is", () => {
    const refreshed = refreshLastLine(viewOfTail(), "a=2 svc=orders worker=3").view;
    const merged = mergeWindow(refreshed, null, ["a=3 x", "a=4 y"], { start: 700, end: 704 });
    expect(merged.view.text).toBe("a=1 svc=api ok\na=2 svc=orders worker=3\na=3 x\na=4 y");
    expect(isWindowClean(merged.view)).toBe(true);
  });
});
