import { Profiler } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { bridge, createAppBridge, flush, installBridge } from "../testing/fakeBridge";
import { act, render, type Rendered } from "../testing/render";
import { SettingsStore } from "../settings";
import { App } from "./App";
import { openReply, readReply } from "./documents/fixture";
import { heldNotifyMs, TabStore } from "./tabStore";

let rendered: Rendered | null = null;
installBridge(createAppBridge);
afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

/** Answers in a task of its own, as the host's replies arrive. */
function later<T>(value: () => T): Promise<T> {
  return new Promise((resolve) => setTimeout(() => resolve(value()), 0));
}

describe("a thousand files opened at once", () => {
  it("open in a few renders of the window, each file once, the last one active", async () => {
    const count = 1100;
    let commits = 0;
    rendered = render(
      <Profiler id="app" onRender={() => void commits++}>
        <App settings={new SettingsStore(null)} />
      </Profiler>,
    );
    await act(() => flush());
    bridge.on("open_file", ({ path }) => later(() => openReply(path as string, 20, { mode: path === "/d/f-0007.py" ? "code" : "plaintext" })));
    bridge.on("read_document", ({ path }) => later(() => readReply(`text of ${path}`)));
    bridge.on("release_document", () => null);
    bridge.on("detect_language", () => later(() => ({ candidates: [{ language: "Python" }] })));
    const paths = Array.from({ length: count }, (_, i) => `/d/f-${String(i).padStart(4, "0")}.${i === 7 ? "py" : "txt"}`);
    const tabsShown = () => [...rendered!.container.querySelectorAll(".quorlix-tab")];
    commits = 0;
    // Outside act() React renders as in the window: each task that changes the tabs renders them.
    const env = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    env.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      await bridge.emit("open-files", paths.map((path) => ({ kind: "file", path })));
      for (let i = 0; i < 100 && rendered.container.querySelector(".quorlix-doc-status") === null && tabsShown().length < count; i++)
        await flush();
      for (let i = 0; i < 100 && rendered.container.querySelector(".quorlix-doc-status") !== null; i++) await flush();
      await flush(20);
    } finally {
      env.IS_REACT_ACT_ENVIRONMENT = true;
    }
    const shown = tabsShown();
    expect(shown.map((t) => t.textContent).sort()).toEqual(paths.map((p) => p.slice(3)).sort());
    expect(shown.at(-1)!.getAttribute("data-active")).toBe("true");
    expect(rendered.container.querySelector(".quorlix-doc-status")).toBeNull();
    expect(bridge.callsOf("open_file")).toHaveLength(count);
    expect(bridge.callsOf("read_document")).toHaveLength(count);
    // Drawn per reply the strip of n tabs was drawn about 2n times (n² tabs in all).
    expect(commits).toBeLessThan(30);
    expect(bridge.callsOf("report_window_state").length).toBeLessThan(30);
    expect(bridge.callsOf("report_window_state").at(-1)!.tabs).toHaveLength(count);
  }, 60_000);
});

describe("TabStore.hold", () => {
  it("changes read at once; subscribers hear of them once when the last hold ends", async () => {
    const tabs = new TabStore(() => ({ wrapDefault: true, rulerDefault: false }));
    let heard = 0;
    tabs.subscribe(() => void heard++);
    const release = tabs.hold();
    const inner = tabs.extendHold();
    tabs.newTab();
    tabs.newTab();
    expect(tabs.tabs).toHaveLength(3);
    expect(tabs.findOpenTab("/x")).toBeUndefined();
    release();
    release();
    expect(heard).toBe(0);
    inner();
    expect(heard).toBe(1);
    tabs.newTab();
    expect(heard).toBe(2);
    tabs.extendHold()();
    expect(heard).toBe(2);
  });

  it("a long hold still lets the window see its changes every little while", async () => {
    const tabs = new TabStore(() => ({ wrapDefault: true, rulerDefault: false }));
    let heard = 0;
    tabs.subscribe(() => void heard++);
    const release = tabs.hold();
    tabs.newTab();
    await new Promise((r) => setTimeout(r, heldNotifyMs + 20));
    expect(heard).toBe(1);
    release();
    expect(heard).toBe(1);
  });

  it.each([
    ["/d/a.txt", "/d/./a.txt"],
    ["/d/x/../a.txt", "/d/a.txt"],
    ["C:\\D\\A.txt", "c:/d/a.txt"],
  ])("finds the tab of %s by %s", (stored, asked) => {
    const tabs = new TabStore(() => ({ wrapDefault: true, rulerDefault: false }));
    tabs.appendTab({ ...tabs.newTabDoc(), path: stored });
    expect(tabs.findOpenTab(asked)?.path).toBe(stored);
    tabs.updateTabsByPath(asked, { lineCount: 3 });
    expect(tabs.findOpenTab(stored)?.lineCount).toBe(3);
  });
});
