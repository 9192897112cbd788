// Closing: one tab (asking about unsaved changes first), and the window's close request, which
// asks about every dirty tab, writes the session and destroys the window unless the user keeps it.
import { currentWindow, forgetSyntaxState, quitCancelled, subscribeFor } from "../../native";
import { askAboutDirtyTabs, type NotificationCenter } from "../../notify";
import { nativeDocumentKey, type EditorPaneHandle } from "../../editor";
import type { TabStore } from "../tabStore";
import type { Saving } from "./save";
import type { Session } from "./session";

/** The longest a window close waits for the session to be written. */
export const sessionFlushDeadlineMs = 2000;

export interface ClosingDeps {
  tabs: TabStore;
  notify: Pick<NotificationCenter, "askUnsavedChanges">;
  editor(): EditorPaneHandle | null;
  label(): string;
  saving: Pick<Saving, "saveTab">;
  session: Pick<Session, "closeWindow" | "closingLastTab" | "markClosingLastTab" | "flushSession">;
}

export interface Closing {
  closeTab(id: string): Promise<void>;
  /** Handles the window's close request for the life of the page; answers the cleanup. */
  subscribeCloseRequest(): () => void;
}

export function createClosing(deps: ClosingDeps): Closing {
  const { tabs, notify, saving, session } = deps;

  function restoreOneTab(): void {
    const fresh = tabs.newTabDoc();
    tabs.replaceAll([fresh], fresh.id);
  }

  async function closeTab(id: string): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab) return;
    if (tab.dirty) {
      const answer = await notify.askUnsavedChanges(tab.title);
      if (answer === "cancel") return;
      if (answer === "save") {
        const saved = await saving.saveTab(id);
        if (!saved || tabs.tab(id)?.dirty) return;
      }
    }
    const current = tabs.tab(id);
    if (!current) return;
    tabs.pushClosed(current);
    forgetSyntaxState(nativeDocumentKey(deps.label(), current.path, current.id)).catch(() => {});
    if (tabs.tabs.length === 1) {
      // The close request that follows must not ask about this tab again or list it.
      session.markClosingLastTab(id);
      const requested = await session.closeWindow();
      if (!requested) {
        session.markClosingLastTab(null);
        restoreOneTab();
      }
      return;
    }
    tabs.removeTab(id);
  }

  function subscribeCloseRequest(): () => void {
    let cleanup: (() => void) | null = null;
    let gone = false;
    currentWindow()
      .then((w) => {
        if (gone) return;
        cleanup = subscribeFor(
          w.onCloseRequested(async (event) => {
            event.preventDefault();
            const skip = session.closingLastTab();
            const snapshot = tabs.tabs.filter((t) => t.id !== skip);
            if (skip) tabs.removeTabForWindowClose(skip);
            const answer = await askAboutDirtyTabs(
              snapshot,
              (title) => notify.askUnsavedChanges(title),
              (id) => saving.saveTab(id),
              (id) => !!tabs.tab(id)?.dirty,
              {
                onBeforeAsk: (tab) => tabs.activateTab(tab.id, deps.editor()?.getScrollTop()),
                onResolved: (tab) => tabs.removeTabForWindowClose(tab.id),
              },
            );
            if (answer === "cancel") {
              session.markClosingLastTab(null);
              if (tabs.tabs.length === 0) restoreOneTab();
              quitCancelled();
              return;
            }
            await Promise.race([session.flushSession(), new Promise((r) => setTimeout(r, sessionFlushDeadlineMs))]);
            await w.destroyWindow();
          }),
        );
      })
      .catch((e) => console.warn("[Quorlix] window services unavailable:", e));
    return () => {
      gone = true;
      cleanup?.();
    };
  }

  return { closeTab, subscribeCloseRequest };
}
