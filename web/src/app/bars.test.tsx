/// <reference types="vite/client" />
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, render, type Rendered } from "../testing/render";
import { StatusBar, languageChoices, loadedWindowText, type StatusBarProps } from "./StatusBar";
import { TabBar, scrollIntoStrip } from "./TabBar";

let rendered: Rendered | null = null;
afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

const status: StatusBarProps = {
  language: "C",
  encoding: "UTF-8",
  lineEnding: "LF",
  line: 1,
  column: 1,
  fileSizeBytes: 0,
  mode: "plaintext",
  availableLanguages: [],
  onModeChange: () => {},
  onLanguageOverride: () => {},
};

describe("StatusBar", () => {
  it("offers the current language first, then the other candidates, only in code mode", () => {
    expect(languageChoices("C", ["Rust", "C"])).toEqual(["C", "Rust"]);
    rendered = render(<StatusBar {...status} mode="code" availableLanguages={["Rust", "C"]} />);
    const select = rendered.container.querySelector('select[aria-label="Language"]') as HTMLSelectElement;
    expect([...select.options].map((o) => o.value)).toEqual(["C", "Rust"]);
    rendered.rerender(<StatusBar {...status} mode="code" language="Plain Text" />);
    expect(rendered.container.querySelector('select[aria-label="Language"]')).toBeNull();
    expect(rendered.container.textContent).toContain("Plain Text");
    rendered.rerender(<StatusBar {...status} mode="markdown" availableLanguages={["Rust"]} />);
    expect(rendered.container.querySelector(".quorlix-status-language")).toBeNull();
  });

  it("shows indexing, the loaded window and the badges", () => {
    rendered = render(
      <StatusBar
        {...status}
        degraded
        previewMode
        indexingPercent={100.4}
        loadedWindow={{ start: 0, end: 4000 }}
        totalLines={1_234_567}
        locale="en-US"
      />,
    );
    const text = rendered.container.textContent!;
    expect(text).toContain("Indexing… 100%");
    expect(text).toContain("Loaded 1–4,000 of 1,234,567");
    expect(text).toContain("Plain mode");
    expect(text).toContain("Preview");
    expect(loadedWindowText({ start: 0, end: 4000 }, null, "en-US")).toBe("Loaded 1–4,000");
  });

  it("shows an index that ended without a count, with the reason on hover, until indexing runs again", () => {
    const reason = "/var/log/big.log was truncated by another program while it was open; open it again";
    rendered = render(<StatusBar {...status} degraded indexStopped={reason} loadedWindow={{ start: 0, end: 500 }} />);
    const item = rendered.container.querySelector(".quorlix-status-indexing-stopped") as HTMLElement;
    expect(item.textContent).toBe("Indexing stopped");
    expect(item.title).toBe(reason);
    expect(rendered.container.textContent).not.toContain("Indexing…");
    rendered.rerender(<StatusBar {...status} degraded indexStopped={reason} indexingPercent={5} />);
    expect(rendered.container.querySelector(".quorlix-status-indexing-stopped")).toBeNull();
    expect(rendered.container.textContent).toContain("Indexing… 5%");
  });

  it("reports a chosen mode", () => {
    const onModeChange = vi.fn();
    rendered = render(<StatusBar {...status} onModeChange={onModeChange} />);
    const select = rendered.container.querySelector('select[aria-label="Document mode"]') as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["Plaintext", "Markdown", "Programming"]);
    act(() => {
      select.value = "code";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(onModeChange).toHaveBeenCalledWith("code");
  });
});

describe("TabBar", () => {
  it.each([
    ["shown whole", 40, 70, 0],
    ["above the strip", -50, -20, -60],
    ["below the strip", 150, 180, 70],
    ["taller than the strip, below it: its top comes to the strip's top", 150, 400, 140],
  ])("a tab %s scrolls the strip by what it takes to show it", (_name, top, bottom, by) => {
    // The strip: 8 px from the window's top, a 2 px border, 100 px of tabs shown.
    expect(scrollIntoStrip({ top: 8 }, 2, 100, { top, bottom })).toBe(by);
  });

  it("scrolls only the strip, for a tab that becomes active and when the strip's width changes", () => {
    const many = Array.from({ length: 30 }, (_, i) => ({ id: `t${i}`, title: `f${i}.txt`, dirty: false }));
    const bar = (activeId: string) => (
      <TabBar tabs={many} activeId={activeId} onSelect={() => {}} onClose={() => {}} onReorder={() => {}} onNewTab={() => {}} />
    );
    // `perRow` tabs a row, 30 px a row, 90 px of the strip shown; the strip's scroll moves the tabs.
    let scrollTop = 0;
    let perRow = 3;
    const moves: number[] = [];
    const rect = (top: number, height: number) => ({ top, bottom: top + height, left: 0, right: 100, width: 100, height }) as DOMRect;
    const layout = (strip: HTMLElement) => {
      Object.defineProperty(strip, "scrollTop", {
        configurable: true,
        get: () => scrollTop,
        set: (v: number) => {
          moves.push(v - scrollTop);
          scrollTop = v;
        },
      });
      Object.defineProperty(strip, "clientHeight", { configurable: true, get: () => 90 });
      Object.defineProperty(strip, "clientWidth", { configurable: true, get: () => perRow * 100 });
      strip.getBoundingClientRect = () => rect(0, 91);
      strip.querySelectorAll<HTMLElement>("[data-tab-id]").forEach((tab, i) => {
        tab.getBoundingClientRect = () => rect(Math.floor(i / perRow) * 30 - scrollTop, 30);
      });
    };
    const resized: (() => void)[] = [];
    const originalObserver = globalThis.ResizeObserver;
    globalThis.ResizeObserver = class {
      constructor(callback: () => void) {
        resized.push(callback);
      }
      observe() {}
      disconnect() {}
      unobserve() {}
    } as unknown as typeof ResizeObserver;
    const scrolledIntoView = vi.fn();
    const originalScroll = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = scrolledIntoView;
    try {
      rendered = render(bar("t0"));
      const strip = rendered.container.querySelector<HTMLElement>(".quorlix-tabs-bar")!;
      layout(strip);
      rendered.rerender(bar("t29"));
      expect(scrollTop).toBe(210);
      rendered.rerender(bar("t29"));
      rendered.rerender(bar("t4"));
      expect(scrollTop).toBe(30);
      rendered.rerender(bar("t5"));
      expect(moves).toEqual([210, -180]);
      // Narrower: one tab a row puts t5 at 150-180, below the 30-120 shown.
      perRow = 1;
      resized.forEach((callback) => callback());
      expect(scrollTop).toBe(90);
      // A change of height alone moves nothing.
      scrollTop = 0;
      resized.forEach((callback) => callback());
      expect(scrollTop).toBe(0);
      expect(scrolledIntoView).not.toHaveBeenCalled();
    } finally {
      globalThis.ResizeObserver = originalObserver;
      Element.prototype.scrollIntoView = originalScroll;
    }
  });

  it("selects, closes by button and middle click, and opens a new tab on a double click of the bar only", () => {
    const calls = { select: vi.fn(), close: vi.fn(), reorder: vi.fn(), newTab: vi.fn() };
    rendered = render(
      <TabBar
        tabs={[
          { id: "a", title: "a.md", dirty: true },
          { id: "b", title: "<b>bold</b>", dirty: false },
        ]}
        activeId="a"
        onSelect={calls.select}
        onClose={calls.close}
        onReorder={calls.reorder}
        onNewTab={calls.newTab}
      />,
    );
    const tabs = [...rendered.container.querySelectorAll(".quorlix-tab")] as HTMLElement[];
    expect(tabs[0].getAttribute("aria-selected")).toBe("true");
    expect(tabs[0].querySelector('[aria-label="Unsaved changes"]')).not.toBeNull();
    expect(tabs[1].querySelector(".quorlix-tab-title")!.textContent).toBe("<b>bold</b>");
    expect(tabs[1].querySelector("b")).toBeNull();
    act(() => tabs[1].click());
    expect(calls.select).toHaveBeenCalledWith("b");
    act(() => (tabs[1].querySelector('[aria-label="Close <b>bold</b>"]') as HTMLElement).click());
    expect(calls.close).toHaveBeenCalledWith("b");
    expect(calls.select).toHaveBeenCalledTimes(1);
    act(() => void tabs[0].dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 1 })));
    expect(calls.close).toHaveBeenLastCalledWith("a");
    act(() => void tabs[0].dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(calls.select).toHaveBeenLastCalledWith("a");
    act(() => void tabs[0].dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(calls.newTab).not.toHaveBeenCalled();
    act(() => void rendered!.container.querySelector(".quorlix-tabs-bar")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(calls.newTab).toHaveBeenCalledTimes(1);
  });
});

describe("no document text as HTML", () => {
  it("the page's sources never write markup from strings", () => {
    const sources = import.meta.glob(["../**/*.ts", "../**/*.tsx", "!../**/*.test.ts", "!../**/*.test.tsx"], {
      query: "?raw",
      import: "default",
      eager: true,
    }) as Record<string, string>;
    expect(Object.keys(sources).length).toBeGreaterThan(20);
    const offenders = Object.entries(sources)
      .filter(([, text]) => /innerHTML|dangerouslySetInnerHTML|insertAdjacentHTML|outerHTML\s*=/.test(text))
      .map(([path]) => path);
    expect(offenders).toEqual([]);
  });
});
