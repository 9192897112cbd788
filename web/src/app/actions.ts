// One dispatcher for every action id, from the native menu or a keyboard shortcut.
import { isFormattingAction } from "../shortcuts";
import { isThemePreference, type ThemePreference } from "../settings";
import { editBlockedReason } from "./tabs";
import type { TabStore } from "./tabStore";

export type ExportFormat = "pdf" | "html" | "png";

/** The App's operations the dispatcher reaches; each belongs to its own feature. */
export interface ActionContext {
  store: TabStore;
  zoom(): number;
  setZoom(factor: number): void;
  setTheme(theme: ThemePreference): void;
  exportActive(format: ExportFormat): void;
  formatMarkdown(id: string): void;
  closeTab(id: string): void;
  reopenLastTab(): void;
  openFileDialog(): void;
  openOpenPath(): void;
  openGotoLine(): void;
  openFind(): void;
  focusReplace(): void;
  /** True when the active tab is searched on disk rather than in the editor. */
  usesDiskSearch(): boolean;
  editorFind(direction: "next" | "previous"): boolean;
  /** Opens the find panel where needed, keeping the keyboard where it is, and counts a navigation request. */
  findNavigate(direction: "next" | "previous"): void;
  openSettings(tab: "fonts" | "shortcuts"): void;
  checkForUpdates(): void;
  save(): void;
  saveAs(): void;
  newWindow(): void;
  /** Gives the keyboard to the editor, whichever document it shows (a new tab's once it is made). */
  focusEditor(): void;
  /** The editor view's scroll position, kept in a tab that is left. */
  scrollTop(): number;
}

export function runAction(id: string, ctx: ActionContext): void {
  const store = ctx.store;
  if (id === "export-pdf" || id === "export-html" || id === "export-png") {
    ctx.exportActive(id.slice("export-".length) as ExportFormat);
    return;
  }
  if (id.startsWith("set-theme-")) {
    const theme = id.slice("set-theme-".length);
    if (isThemePreference(theme)) ctx.setTheme(theme);
    return;
  }
  if (isFormattingAction(id)) {
    const tab = store.activeTab();
    if (tab && tab.mode === "markdown" && !tab.previewMode && !editBlockedReason(tab)) ctx.formatMarkdown(id);
    return;
  }
  const active = store.activeTab();
  const activateAt = (index: number) => {
    const target = store.tabs[index];
    if (target && target.id !== active?.id) store.activateTab(target.id, ctx.scrollTop());
  };
  switch (id) {
    case "new-tab":
      // The keyboard may be nowhere (a dialog just closed) or on a button: the new tab is for typing.
      store.newTab();
      ctx.focusEditor();
      return;
    case "close-tab":
      if (active) ctx.closeTab(active.id);
      return;
    case "reopen-last-tab":
      ctx.reopenLastTab();
      return;
    case "toggle-mode":
      if (active && active.mode !== "code") store.updateTab(active.id, { mode: active.mode === "markdown" ? "plaintext" : "markdown" });
      return;
    case "toggle-preview":
      if (active && active.mode === "markdown") store.updateTab(active.id, { previewMode: !active.previewMode });
      return;
    case "toggle-word-wrap":
      if (active) store.updateTab(active.id, { lineWrap: !active.lineWrap });
      return;
    case "toggle-ruler":
      if (active) store.updateTab(active.id, { ruler: !active.ruler });
      return;
    case "open-file":
      ctx.openFileDialog();
      return;
    case "open-path":
      ctx.openOpenPath();
      return;
    case "find":
      ctx.openFind();
      return;
    case "find-replace":
      ctx.openFind();
      ctx.focusReplace();
      return;
    case "find-next":
    case "find-previous": {
      // No open request here: that would pull the keyboard into the query field, and the next
      // key typed would replace the query instead of reaching the document.
      const direction = id === "find-next" ? "next" : "previous";
      if (!ctx.usesDiskSearch()) ctx.editorFind(direction);
      ctx.findNavigate(direction);
      return;
    }
    case "zoom-in":
      ctx.setZoom(ctx.zoom() + 0.1);
      return;
    case "zoom-out":
      ctx.setZoom(ctx.zoom() - 0.1);
      return;
    case "zoom-reset":
      ctx.setZoom(1);
      return;
    case "settings":
      ctx.openSettings("fonts");
      return;
    case "keyboard-shortcuts":
      ctx.openSettings("shortcuts");
      return;
    case "check-for-updates":
      ctx.checkForUpdates();
      return;
    case "next-tab":
    case "previous-tab": {
      const count = store.tabs.length;
      if (count < 2) return;
      const at = Math.max(0, store.tabs.findIndex((t) => t.id === active?.id));
      activateAt((at + (id === "next-tab" ? 1 : count - 1)) % count);
      return;
    }
    case "last-tab":
      activateAt(store.tabs.length - 1);
      return;
    case "save":
      ctx.save();
      return;
    case "save-as":
      ctx.saveAs();
      return;
    case "goto-line":
      ctx.openGotoLine();
      return;
    case "new-window":
      ctx.newWindow();
      return;
  }
  const tabNumber = /^tab-([1-8])$/.exec(id);
  if (tabNumber) activateAt(Number(tabNumber[1]) - 1);
}
