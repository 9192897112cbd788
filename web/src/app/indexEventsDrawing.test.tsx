import { describe, expect, it } from "vitest";
import { bridge, flush, installBridge } from "../testing/fakeBridge";
import { act, render } from "../testing/render";
import { useIndexEvents } from "./indexEvents";
import { TabStore } from "./tabStore";

installBridge();

const path = "/d/app.log";

function Listener({ tabs, onGrown }: { tabs: TabStore; onGrown: Parameters<typeof useIndexEvents>[1] }) {
  useIndexEvents(tabs, onGrown);
  return null;
}

// Each time the tab store tells its subscribers, the whole page renders and the web view draws:
// a followed log's round is to cost one drawing, its new count and its new lines together.
describe("the drawings of a followed log's round", () => {
  it("a growth's new count and the lines read after it are told once, together", async () => {
    const tabs = new TabStore(() => ({ wrapDefault: true, rulerDefault: false }));
    const tab = { ...tabs.newTabDoc(), path, title: "app.log", degraded: true, sizeBytes: 1_000, lineCount: 10 };
    tabs.appendTab({ ...tab, baseline: { stamp: "v1", lossy: false } });
    const seen: [number | null, number][] = [];
    tabs.subscribe(() => seen.push([tabs.tab(tab.id)!.lineCount, tabs.tab(tab.id)!.windowEnd]));
    // The window reads its new lines (a command's answer, a turn later) and takes them in.
    const onGrown = async (ids: string[]) => {
      await new Promise((r) => setTimeout(r, 5));
      for (const grown of ids) tabs.updateTab(grown, { content: "line 10\nline 11", windowEnd: 12 });
    };
    const shown = render(<Listener tabs={tabs} onGrown={onGrown} />);
    await act(flush);
    const growth = { grownFrom: "v1", baseline: { stamp: "v2", lossy: false }, sizeBytes: 2_000 };
    // The growth's first event, sent at once as it is taken, then its indexer's count.
    await act(() => bridge.emit("line-index-progress", { path, linesIndexed: 10, bytesScanned: 1_000, totalBytes: 2_000, percent: 50, ...growth }));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    await act(() => bridge.emit("line-index-complete", { path, lineCount: 12, ...growth }));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(seen).toEqual([[12, 12]]);
    expect(tabs.tab(tab.id)!.sizeBytes).toBe(2_000);
    shown.unmount();
  });

  it("a growth whose count never comes is told by itself", async () => {
    const tabs = new TabStore(() => ({ wrapDefault: true, rulerDefault: false }));
    const tab = { ...tabs.newTabDoc(), path, title: "app.log", degraded: true, sizeBytes: 1_000, lineCount: 10 };
    tabs.appendTab({ ...tab, baseline: { stamp: "v1", lossy: false } });
    let told = 0;
    tabs.subscribe(() => told++);
    const shown = render(<Listener tabs={tabs} onGrown={() => {}} />);
    await act(flush);
    const growth = { grownFrom: "v1", baseline: { stamp: "v2", lossy: false }, sizeBytes: 2_000 };
    await act(() => bridge.emit("line-index-progress", { path, linesIndexed: 10, bytesScanned: 1_000, totalBytes: 2_000, percent: 50, ...growth }));
    await act(() => new Promise((r) => setTimeout(r, 1_100)));
    expect(told).toBeGreaterThan(0);
    // And a later edit is told at once: nothing is left held.
    const before = told;
    tabs.updateTab(tab.id, { dirty: true });
    expect(told).toBe(before + 1);
    shown.unmount();
  });
});
