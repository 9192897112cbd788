// What each action id reaches in this window: the App's parts behind the dispatcher's context.
import { findNext, findPrevious, getSearchQuery } from "@codemirror/search";
import type { EditorPaneHandle } from "../editor";
import { usesDiskSearch, type FindControls } from "../find";
import { applyFormatting } from "../format";
import { openNewWindow } from "../native";
import { applyThemePreference, syncThemeMenu, type SettingsStore } from "../settings";
import type { UpdateController } from "../update";
import type { ActionContext } from "./actions";
import type { Documents } from "./documents";
import type { OverlayControls } from "./overlays";
import type { TabStore } from "./tabStore";

export interface ActionContextDeps {
  tabs: TabStore;
  settings: SettingsStore;
  editor(): EditorPaneHandle | null;
  documents: Documents;
  updates: UpdateController;
  find: FindControls;
  overlays: OverlayControls;
}

export function createActionContext(deps: ActionContextDeps): ActionContext {
  const { tabs, settings, documents, updates, find, overlays } = deps;
  const { opening, saving, exporting, closing } = documents;
  const view = () => deps.editor()?.getView() ?? null;
  return {
    store: tabs,
    zoom: () => settings.getSettings().zoom,
    setZoom: settings.setZoom,
    setTheme: (theme) => {
      applyThemePreference(theme);
      syncThemeMenu(theme);
    },
    exportActive: (format) => void exporting.exportActive(format),
    formatMarkdown: (id) => {
      const shown = view();
      if (shown) applyFormatting(shown, id);
    },
    closeTab: (id) => void closing.closeTab(id),
    reopenLastTab: () => void opening.reopenLastTab(),
    openFileDialog: () => void opening.openFileDialog(),
    openOpenPath: overlays.openOpenPath,
    openGotoLine: overlays.openGotoLine,
    openFind: find.open,
    focusReplace: () =>
      requestAnimationFrame(() => {
        const field = view()?.dom.querySelector<HTMLInputElement>(".cm-search input[name=replace]");
        field?.focus();
        field?.select();
      }),
    usesDiskSearch: () => {
      const tab = tabs.activeTab();
      return !!tab && usesDiskSearch(tab.path, tab.degraded, tab.content.length);
    },
    editorFind: (direction) => {
      const shown = view();
      // Without a query the editor's command would open its panel with the keyboard in it; the
      // find state opens the panel and leaves the keyboard where it is.
      if (!shown || !getSearchQuery(shown.state).valid) return false;
      return direction === "next" ? findNext(shown) : findPrevious(shown);
    },
    findNavigate: find.navigate,
    openSettings: overlays.openSettings,
    checkForUpdates: () => void updates.check(true),
    save: () => void saving.saveTab(tabs.activeTab()?.id),
    saveAs: () => void saving.saveTabAs(tabs.activeTab()?.id),
    newWindow: () => void openNewWindow().catch(() => {}),
    focusEditor: () => view()?.focus(),
    scrollTop: () => deps.editor()?.getScrollTop() ?? 0,
  };
}
