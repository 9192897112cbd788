// The window's part of the session: restoring its tabs at start-up, telling the host which files
// it shows (whenever the paths change, on a timer and when the page unloads), and closing the
// window. Every step re-reads the tabs after an await, so tabs closed meanwhile are dropped.
import {
  currentWindow,
  detectLanguage,
  errorText,
  isTooLargeToLoadWhole,
  loadSession,
  openNewWindow,
  readDocument,
  reportWindowState,
  saveSession,
  type SessionState,
} from "../../native";
import type { NotificationCenter } from "../../notify";
import { fileExtension, modeFromPath } from "../format";
import { fileName, isPristine, sameFile, type TabDoc } from "../tabs";
import type { TabStore } from "../tabStore";
import { loadWarnings, wholeTextFields, type Opening } from "./open";

export const sessionFlushIntervalMs = 30_000;

export interface SessionDeps {
  tabs: TabStore;
  notify: Pick<NotificationCenter, "showToast">;
  label(): string;
  /** Opens the restored files too large to load whole, which page instead. */
  openPath: Opening["openPath"];
}

export interface Session {
  restoreSession(search?: string): Promise<void>;
  restoreFinished(): boolean;
  /** Settles once the restore has finished, whether or not it restored anything. */
  readonly restored: Promise<void>;
  flushSession(): Promise<void>;
  closeWindow(): Promise<boolean>;
  /** The tab whose close closes the window: the session no longer lists it. */
  markClosingLastTab(id: string | null): void;
  closingLastTab(): string | null;
  /** The flush timer, the unload flush and path reports; answers the cleanup. */
  subscribeWindow(): () => void;
}

export function createSession(deps: SessionDeps): Session {
  const { tabs, notify, openPath } = deps;
  let restoreStarted = false;
  let restoreDone = false;
  let restoreSignal: () => void = () => {};
  const restored = new Promise<void>((resolve) => (restoreSignal = resolve));
  let unloading = false;
  let closingLast: string | null = null;
  let reportedPaths: string | null = null;

  async function closeWindow(): Promise<boolean> {
    try {
      await (await currentWindow()).closeWindow();
      return true;
    } catch (e) {
      console.error("[Quorlix] window close failed:", e);
      return false;
    }
  }

  function windowState() {
    const list = tabs.tabs.filter((t) => t.id !== closingLast);
    const activeIndex = Math.max(0, list.findIndex((t) => t.id === tabs.activeId));
    return {
      tabs: list.map((t) => ({
        path: t.path,
        cursorLine: t.cursorLine,
        cursorColumn: t.cursorColumn,
        scrollTop: t.scrollTop,
        mode: t.mode,
      })),
      activeTabIndex: activeIndex,
    };
  }

  async function report(): Promise<void> {
    const state = windowState();
    await reportWindowState(deps.label(), state.tabs, state.activeTabIndex);
  }

  async function flushSession(): Promise<void> {
    if (!restoreDone) return;
    try {
      await report();
      await saveSession();
    } catch {
      // The next flush tries again.
    }
  }

  function reportIfPathsChanged(): void {
    if (!restoreDone) return;
    const paths = JSON.stringify(tabs.tabs.filter((t) => t.id !== closingLast).map((t) => t.path));
    if (paths === reportedPaths) return;
    reportedPaths = paths;
    report().catch(() => {});
  }

  async function restoreSessionWindow(
    entry: SessionState["windows"][number],
    goingAway: () => boolean,
  ): Promise<void> {
    const activePath = entry.tabs[entry.activeTabIndex]?.path ?? null;
    const made: TabDoc[] = [];
    const tooLarge: string[] = [];
    for (const stored of entry.tabs) {
      if (!stored.path) continue;
      const path = stored.path;
      const name = fileName(path);
      // A restored tab opens at its start, and its cursor is where the status bar says it is.
      const base = { ...tabs.newTabDoc(), path, cursorLine: 1, cursorColumn: 1, scrollTop: stored.scrollTop };
      if (!stored.exists) {
        made.push({
          ...base,
          title: `${name} (not found)`,
          content: `This file could not be found:\n${path}\n\nIt may have been moved or deleted since Quorlix last saved this session.`,
          placeholder: "not-found",
        });
        continue;
      }
      const [read, detected] = await Promise.allSettled([readDocument(path), detectLanguage(path)]);
      if (read.status === "rejected") {
        if (isTooLargeToLoadWhole(read.reason)) {
          tooLarge.push(path);
          continue;
        }
        made.push({
          ...base,
          title: `${name} (unreadable)`,
          content: `This file exists but could not be read:\n${path}\n\n${errorText(read.reason)}`,
          placeholder: "unreadable",
        });
        continue;
      }
      const doc = read.value;
      loadWarnings(notify, name, doc);
      const detection = detected.status === "fulfilled" ? detected.value : null;
      const mode = stored.mode ? (stored.mode as TabDoc["mode"]) : modeFromPath(path);
      made.push({
        ...base,
        title: name,
        ...wholeTextFields(doc),
        mode,
        language: detection?.language || fileExtension(path) || "plaintext",
        languageCandidates: mode === "code" && detection ? detection.candidates.map((c) => c.language) : [],
      });
    }
    if (goingAway()) return;
    let chosenActive: string | null = null;
    if (made.length > 0) {
      const staying = tabs.tabs.filter((t) => !isPristine(t));
      const fresh = made.filter((t) => !t.path || !staying.some((s) => s.path && sameFile(s.path, t.path!)));
      const list = [...fresh, ...staying];
      let active: string;
      if (staying.some((t) => t.id === tabs.activeId)) active = tabs.activeId;
      else {
        const wanted = activePath ? made.find((t) => t.path && sameFile(t.path, activePath)) : made[0];
        const candidate = wanted ?? made[0];
        active = list.some((t) => t.id === candidate.id) ? candidate.id : list[0].id;
      }
      tabs.replaceAll(list, active);
      chosenActive = active;
    }
    for (const path of tooLarge) {
      if (goingAway()) break;
      const focus = path === activePath && tabs.activeId === chosenActive;
      await openPath(path, { activate: focus }).catch((e) =>
        notify.showToast("error", `Couldn't reopen ${fileName(path)}: ${errorText(e)}`),
      );
    }
    if (tooLarge.length > 0) {
      const order = entry.tabs.map((t) => t.path).filter((p): p is string => !!p);
      const rank = (t: TabDoc) => (t.path ? order.findIndex((p) => sameFile(p, t.path!)) : -1);
      const positions: number[] = [];
      const members: TabDoc[] = [];
      tabs.tabs.forEach((t, i) => {
        if (rank(t) >= 0) {
          positions.push(i);
          members.push(t);
        }
      });
      const sorted = [...members].sort((a, b) => rank(a) - rank(b));
      if (sorted.some((t, i) => t !== members[i])) {
        const list = [...tabs.tabs];
        positions.forEach((pos, i) => (list[pos] = sorted[i]));
        tabs.replaceAll(list, tabs.activeId);
      }
    }
  }

  async function restoreSession(search: string = window.location.search): Promise<void> {
    if (restoreStarted) return;
    restoreStarted = true;
    try {
      const label = deps.label();
      const params = new URLSearchParams(search);
      const restoreKey = params.get("restoreWindow");
      if (label === "main" || restoreKey !== null) {
        const session = await loadSession();
        const index = restoreKey !== null ? Number(restoreKey) : 0;
        const entry = session.windows[index];
        if (entry && entry.tabs.length > 0) await restoreSessionWindow(entry, () => unloading);
        if (label === "main") {
          for (let i = 1; i < session.windows.length; i++) {
            if (session.windows[i].tabs.length > 0) await openNewWindow(i);
          }
        }
      }
    } catch (e) {
      console.warn("[Quorlix] session restore stopped:", e);
    }
    restoreDone = true;
    restoreSignal();
    reportedPaths = JSON.stringify(tabs.tabs.map((t) => t.path));
    report().catch(() => {});
  }

  function subscribeWindow(): () => void {
    const timer = setInterval(() => void flushSession(), sessionFlushIntervalMs);
    const onUnload = () => {
      unloading = true;
      void flushSession();
    };
    window.addEventListener("beforeunload", onUnload);
    const unsubscribeTabs = tabs.subscribe(reportIfPathsChanged);
    return () => {
      clearInterval(timer);
      window.removeEventListener("beforeunload", onUnload);
      unsubscribeTabs();
    };
  }

  return {
    restoreSession,
    restoreFinished: () => restoreDone,
    restored,
    flushSession,
    closeWindow,
    markClosingLastTab: (id) => {
      closingLast = id;
    },
    closingLastTab: () => closingLast,
    subscribeWindow,
  };
}
