import { afterEach, describe, expect, it, vi } from "vitest";
import type { DownloadEvent, UpdateCheckResult, UpdateInfo } from "../native";
import { bridge, createAppBridge, createFakeBridge, flush, installBridge } from "../testing/fakeBridge";
import { act, render, type Rendered } from "../testing/render";
import { SettingsStore } from "../settings";
import { App } from "../app/App";
import { UpdateController, UpdatePrompt, downloadPercent, type UpdateNative } from "./index";

const RELEASE: UpdateInfo = { version: "0.2.0", currentVersion: "0.1.8", notes: "Faster saves", pubDate: null };

let rendered: Rendered | null = null;
afterEach(() => {
  rendered?.unmount();
  rendered = null;
  vi.useRealTimers();
});

/** A promise that the test settles when it chooses. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A native side the test scripts call by call. */
function scripted() {
  const checks: boolean[] = [];
  let checkAnswer: () => Promise<UpdateCheckResult> = async () => ({ status: "skipped" });
  let download: (onEvent: (e: DownloadEvent) => void) => Promise<void> = async () => {};
  let installAnswer: () => Promise<void> = async () => {};
  const calls = { downloads: 0, installs: 0 };
  const native: UpdateNative = {
    check: (manual) => {
      checks.push(manual);
      return checkAnswer();
    },
    download: (onEvent) => {
      calls.downloads++;
      return download(onEvent);
    },
    installAndRestart: () => {
      calls.installs++;
      return installAnswer();
    },
  };
  return {
    native,
    checks,
    calls,
    answerChecks: (f: () => Promise<UpdateCheckResult>) => (checkAnswer = f),
    downloads: (f: typeof download) => (download = f),
    installs: (f: () => Promise<void>) => (installAnswer = f),
  };
}

function controller(native: UpdateNative) {
  const toasts: [string, string][] = [];
  const questions: { title: string; body: string; answer: ReturnType<typeof deferred<string>> }[] = [];
  const c = new UpdateController({
    native,
    showToast: (kind, message) => void toasts.push([kind, message]),
    askChoice: (title, body, choices, cancelLabel) => {
      expect(choices).toEqual([{ id: "update", label: "Update and Restart", primary: true }]);
      expect(cancelLabel).toBe("Close");
      const answer = deferred<string>();
      questions.push({ title, body, answer });
      return answer.promise;
    },
  });
  return { c, toasts, questions };
}

function mountPrompt(c: UpdateController) {
  rendered = render(<UpdatePrompt controller={c} />);
  const q = (sel: string) => rendered!.container.querySelector(sel) as HTMLElement | null;
  const buttons = () => [...rendered!.container.querySelectorAll("button")].map((b) => b.textContent);
  const press = (label: string) =>
    act(async () => [...rendered!.container.querySelectorAll("button")].find((b) => b.textContent === label)!.click());
  return { q, buttons, press };
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

describe("automatic checks", () => {
  it("come 5 s after they are switched on, then hourly, and stop when switched off", async () => {
    vi.useFakeTimers();
    const s = scripted();
    const { c } = controller(s.native);
    c.setAutoCheck(true);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(s.checks).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.checks).toEqual([false]);
    await vi.advanceTimersByTimeAsync(3_599_999);
    expect(s.checks).toEqual([false]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.checks).toEqual([false, false]);
    c.setAutoCheck(false);
    await vi.advanceTimersByTimeAsync(10 * 3_600_000);
    expect(s.checks).toEqual([false, false]);
    // On again: the cycle starts over.
    c.setAutoCheck(true);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(s.checks).toEqual([false, false, false]);
    c.dispose();
  });

  it("switched off during the first 5 s, no check is made", async () => {
    vi.useFakeTimers();
    const s = scripted();
    const { c } = controller(s.native);
    c.setAutoCheck(true);
    await vi.advanceTimersByTimeAsync(3_000);
    c.setAutoCheck(false);
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(s.checks).toEqual([]);
  });

  describe.each(["main", "window-1"])("in the window %s", (label) => {
    installBridge(() => createAppBridge(label));

    it("run in the window main only, and follow the setting there", async () => {
      vi.useFakeTimers();
      bridge.on("save_session", () => null);
      bridge.on("update_check", () => ({ status: "skipped" }));
      const settings = new SettingsStore(null);
      rendered = render(<App settings={settings} />);
      await settle();
      await act(() => vi.advanceTimersByTimeAsync(5_000));
      expect(bridge.callsOf("update_check")).toEqual(label === "main" ? [{ manual: false }] : []);
      if (label === "main") {
        // Another window switches the setting off: the hourly check goes too.
        act(() => settings.setAutoUpdateCheck(false));
        await act(() => vi.advanceTimersByTimeAsync(2 * 3_600_000));
        expect(bridge.callsOf("update_check")).toHaveLength(1);
        act(() => settings.setAutoUpdateCheck(true));
        await act(() => vi.advanceTimersByTimeAsync(5_000));
        expect(bridge.callsOf("update_check")).toHaveLength(2);
      }
      rendered.unmount();
      rendered = null;
    });
  });
});

describe("checks", () => {
  it("one at a time: a manual check while the automatic one waits does nothing and says nothing", async () => {
    const s = scripted();
    const answer = deferred<UpdateCheckResult>();
    s.answerChecks(() => answer.promise);
    const { c, toasts } = controller(s.native);
    const automatic = c.check(false);
    await c.check(true);
    expect(s.checks).toEqual([false]);
    answer.resolve({ status: "upToDate", currentVersion: "0.1.8" });
    await automatic;
    expect(toasts).toEqual([]);
    s.answerChecks(async () => ({ status: "upToDate", currentVersion: "0.1.8" }));
    await c.check(true);
    expect(toasts).toEqual([["info", "You're up to date. Quorlix 0.1.8 is the latest version."]]);
  });

  it("failures speak only when asked for; an update is offered either way", async () => {
    const s = scripted();
    const { c, toasts } = controller(s.native);
    s.answerChecks(async () => Promise.reject("Could not fetch a valid release JSON from the remote: offline"));
    await c.check(false);
    expect(toasts).toEqual([]);
    await c.check(true);
    expect(toasts).toEqual([["error", "Couldn't check for updates: Could not fetch a valid release JSON from the remote: offline"]]);
    s.answerChecks(async () => Promise.reject(new Error("bridge gone")));
    await c.check(true);
    expect(toasts[1]).toEqual(["error", "Couldn't check for updates: bridge gone"]);
    expect(c.getSnapshot()).toEqual({ phase: "idle" });

    s.answerChecks(async () => ({ status: "available", update: RELEASE }));
    await c.check(false);
    expect(c.getSnapshot()).toEqual({ phase: "available", update: RELEASE });
    s.answerChecks(async () => ({ status: "skipped" }));
    await c.check(true);
    expect(c.getSnapshot().phase).toBe("available");
    s.answerChecks(async () => ({ status: "upToDate", currentVersion: "0.1.8" }));
    await c.check(false);
    expect(c.getSnapshot().phase).toBe("available");
    await c.check(true);
    expect(c.getSnapshot()).toEqual({ phase: "idle" });
  });

  it("none while downloading or restarting", async () => {
    const s = scripted();
    const download = deferred<void>();
    s.downloads(() => download.promise);
    s.answerChecks(async () => ({ status: "available", update: RELEASE }));
    const { c } = controller(s.native);
    await c.check(true);
    const installing = c.install();
    await c.check(true);
    expect(s.checks).toEqual([true]);
    download.resolve();
    await installing;
    expect(c.getSnapshot().phase).toBe("restarting");
    await c.check(true);
    expect(s.checks).toEqual([true]);
  });
});

describe("the prompt", () => {
  async function offered(s: ReturnType<typeof scripted>, update = RELEASE) {
    s.answerChecks(async () => ({ status: "available", update }));
    const made = controller(s.native);
    await made.c.check(true);
    return { ...made, ...mountPrompt(made.c) };
  }

  it("shows an offer with its buttons, as a status above the toasts", async () => {
    const s = scripted();
    const { q, buttons } = await offered(s);
    const box = q(".quorlix-toast")!;
    expect(box.className).toBe("quorlix-toast quorlix-toast-update");
    expect(box.getAttribute("role")).toBe("status");
    expect(box.getAttribute("aria-label")).toBe("Software update");
    expect(q(".quorlix-toast-update-content .quorlix-toast-message")!.textContent).toBe("Quorlix 0.2.0 is available");
    expect(buttons()).toEqual(["Update and restart", "Later", "Release notes"]);
    expect(q(".quorlix-toast-btn-primary")!.textContent).toBe("Update and restart");
    expect(q(".quorlix-toast-close")).toBeNull();
  });

  it("has no release-notes button without notes; Later hides it", async () => {
    const s = scripted();
    const { c, buttons, press, q } = await offered(s, { ...RELEASE, notes: null });
    expect(buttons()).toEqual(["Update and restart", "Later"]);
    await press("Later");
    expect(c.getSnapshot()).toEqual({ phase: "idle" });
    expect(q(".quorlix-toast")).toBeNull();
  });

  it("downloads with whole percentages up to 100, or an indeterminate bar while the size is unknown", async () => {
    const s = scripted();
    let send!: (e: DownloadEvent) => void;
    const download = deferred<void>();
    s.downloads((onEvent) => {
      send = onEvent;
      return download.promise;
    });
    const install = deferred<void>();
    s.installs(() => install.promise);
    const { q, press, buttons } = await offered(s);
    await press("Update and restart");
    const message = () => q(".quorlix-toast-message")!.textContent;
    const bar = () => q("progress.quorlix-toast-progress")!;
    expect(message()).toBe("Downloading Quorlix 0.2.0…");
    expect(bar().hasAttribute("value")).toBe(false);
    expect(bar().getAttribute("max")).toBe("100");
    expect(bar().getAttribute("aria-label")).toBe("Downloading Quorlix 0.2.0");
    expect(buttons()).toEqual([]);
    act(() => send({ event: "progress", downloaded: 5000, total: null }));
    expect(message()).toBe("Downloading Quorlix 0.2.0…");
    expect(bar().hasAttribute("value")).toBe(false);
    act(() => send({ event: "progress", downloaded: 333, total: 1000 }));
    expect(message()).toBe("Downloading Quorlix 0.2.0… 33%");
    expect((bar() as HTMLProgressElement).value).toBe(33);
    act(() => send({ event: "progress", downloaded: 1500, total: 1000 }));
    expect(message()).toBe("Downloading Quorlix 0.2.0… 100%");
    act(() => send({ event: "finished" }));
    expect(message()).toBe("Downloading Quorlix 0.2.0… 100%");
    await act(async () => download.resolve());
    expect(message()).toBe("Restarting to finish updating to Quorlix 0.2.0…");
    expect(q("progress")).toBeNull();
    expect(buttons()).toEqual([]);
    // A late progress message changes nothing.
    act(() => send({ event: "progress", downloaded: 1, total: 2 }));
    expect(message()).toBe("Restarting to finish updating to Quorlix 0.2.0…");
    expect(s.calls.installs).toBe(1);
    expect(downloadPercent(0, 0)).toBeNull();
  });

  it("a failed download offers Try again, which starts from 0; a failed install says so", async () => {
    const s = scripted();
    s.downloads(async (onEvent) => {
      onEvent({ event: "progress", downloaded: 10, total: 100 });
      throw "`Download request failed with status: 404 Not Found`";
    });
    const { c, q, buttons, press } = await offered(s);
    await press("Update and restart");
    const box = q(".quorlix-toast")!;
    expect(box.className).toBe("quorlix-toast quorlix-toast-update quorlix-toast-error");
    expect(box.getAttribute("role")).toBe("alert");
    expect(q(".quorlix-toast-message")!.textContent).toBe(
      "Couldn't download Quorlix 0.2.0: `Download request failed with status: 404 Not Found`",
    );
    expect(buttons()).toEqual(["Try again", "Later"]);

    const again = deferred<void>();
    s.downloads(() => again.promise);
    await press("Try again");
    expect(c.getSnapshot()).toEqual({ phase: "downloading", update: RELEASE, downloaded: 0, total: null });
    s.installs(async () => Promise.reject("Authentication failed or was cancelled"));
    await act(async () => again.resolve());
    expect(q(".quorlix-toast-message")!.textContent).toBe("Couldn't install Quorlix 0.2.0: Authentication failed or was cancelled");
    expect(buttons()).toEqual(["Try again", "Later"]);
  });

  it("release notes: Close leaves the prompt, Update and Restart installs", async () => {
    const s = scripted();
    const { c, questions, press } = await offered(s);
    await press("Release notes");
    expect(questions.map((x) => [x.title, x.body])).toEqual([["What's new in Quorlix 0.2.0", "Faster saves"]]);
    await act(async () => questions[0].answer.resolve("cancel"));
    expect(c.getSnapshot()).toEqual({ phase: "available", update: RELEASE });
    await press("Release notes");
    await act(async () => questions[1].answer.resolve("update"));
    expect(s.calls).toEqual({ downloads: 1, installs: 1 });
    expect(c.getSnapshot().phase).toBe("restarting");
  });
});

describe("a cancelled restart", () => {
  describe("in a window other than main", () => {
    installBridge(() => createFakeBridge("window-1"));

    it("offers the update again in the window that started it, with the toast that fits", async () => {
      const s = scripted();
      s.answerChecks(async () => ({ status: "available", update: RELEASE }));
      const { c, toasts } = controller(s.native);
      const stop = c.followRestartCancelled();
      await flush();

      // Not restarting: ignored.
      await bridge.emit("update-restart-cancelled", { installed: true });
      expect(toasts).toEqual([]);

      await c.check(true);
      await c.install();
      expect(c.getSnapshot().phase).toBe("restarting");
      await bridge.emit("update-restart-cancelled", { installed: true });
      expect(c.getSnapshot()).toEqual({ phase: "available", update: RELEASE });
      expect(toasts).toEqual([["info", "Restart cancelled. Quorlix 0.2.0 is installed and starts the next time you open Quorlix."]]);

      await c.install();
      await bridge.emit("update-restart-cancelled", { installed: false });
      expect(toasts[1]).toEqual(["info", "Restart cancelled. Choose Update and restart when you're ready."]);
      stop();
    });
  });

  describe("in the App", () => {
    installBridge(createAppBridge);

    it("reaches the App's prompt and toasts through the real commands and channel", async () => {
      bridge.on("update_check", () => ({ status: "available", update: RELEASE }));
      bridge.on("update_download", (args) => {
        const id = Number(String(args.onEvent).split(":")[1]);
        const deliver = bridge.callbacks.get(id)!;
        deliver({ index: 0, message: { event: "progress", downloaded: 50, total: 200 } });
        deliver({ index: 1, message: { event: "finished" } });
        deliver({ index: 2, end: true });
        return null;
      });
      bridge.on("update_install_and_restart", () => null);
      rendered = render(<App settings={new SettingsStore(null)} />);
      const q = (sel: string) => document.querySelector(sel) as HTMLElement | null;
      await act(() => flush());
      await act(() => bridge.emit("menu-action", "check-for-updates"));
      expect(bridge.callsOf("update_check")).toEqual([{ manual: true }]);
      expect(q(".quorlix-toasts > .quorlix-toast-update .quorlix-toast-message")!.textContent).toBe("Quorlix 0.2.0 is available");
      await act(async () => {
        [...document.querySelectorAll("button")].find((b) => b.textContent === "Update and restart")!.click();
        await flush();
      });
      expect(bridge.callsOf("update_install_and_restart")).toEqual([{}]);
      expect(q(".quorlix-toast-update .quorlix-toast-message")!.textContent).toBe("Restarting to finish updating to Quorlix 0.2.0…");
      await act(() => bridge.emit("update-restart-cancelled", { installed: true }));
      expect(q(".quorlix-toast-update .quorlix-toast-message")!.textContent).toBe("Quorlix 0.2.0 is available");
      expect([...document.querySelectorAll(".quorlix-toast-info .quorlix-toast-message")].map((e) => e.textContent)).toEqual([
        "Restart cancelled. Quorlix 0.2.0 is installed and starts the next time you open Quorlix.",
      ]);
    });
  });
});
