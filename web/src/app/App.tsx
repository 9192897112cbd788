// The window's page: its document tabs, the active tab, and the routing of every action.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { findNext, findPrevious } from "@codemirror/search";
import { EditorPane, nativeDocumentKey, type EditorPaneHandle } from "../editor";
import { tableWidthPercentages } from "../markdown/tables";
import {
  currentWindow,
  currentWindowLabel,
  detectLanguage,
  errorText,
  forgetSyntaxState,
  onLineIndexComplete,
  onLineIndexProgress,
  onMenuAction,
  openNewWindow,
  quitCancelled,
  subscribeFor,
  syncViewMenu,
  type DocumentMode,
} from "../native";
import {
  applyThemePreference,
  settingsStore,
  syncThemeMenu,
  useSettings,
  type SettingsStore,
  type ThemePreference,
} from "../settings";
import {
  actionForBinding,
  bindingFromEvent,
  effectiveBindings,
  isFormattingAction,
  isShortcutRecording,
  sendMenuAccelerators,
} from "../shortcuts";
import {
  ChoiceDialog,
  NotificationCenter,
  ToastStack,
  UnsavedChangesDialog,
  askAboutDirtyTabs,
  useNotifications,
} from "../notify";
import { GoToLineField, OpenPathField, type GoToTarget } from "../goto";
import { FindReplacePanel, findMessages, usesDiskSearch, type NavRequest } from "../find";
import { FormattingToolbar, applyFormatting } from "../format";
import { UpdateController, UpdatePrompt, useUpdatePhase } from "../update";
import { SettingsDialog } from "../settingsDialog";
import { runAction, type ActionContext } from "./actions";
import { TabStore } from "./tabStore";
import { TabBar } from "./TabBar";
import { StatusBar } from "./StatusBar";
import { afterIndexEvent, editBlockedReason, fileName, indexStopOf, type IndexStops, type TabDoc } from "./tabs";
import {
  createExporting,
  createOpening,
  createPaging,
  createSaving,
  createSession,
  pageLocale,
  type Exporting,
  type Opening,
  type Paging,
  type Saving,
  type Session,
} from "./documents";

/** The longest a window close waits for the session to be written. */
export const sessionFlushDeadlineMs = 2000;

export interface AppProps {
  settings?: SettingsStore;
}

export function App({ settings: store = settingsStore }: AppProps) {
  const settings = useSettings(store);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;

  const tabsRef = useRef<TabStore | null>(null);
  if (!tabsRef.current) tabsRef.current = new TabStore(() => settingsRef.current);
  const tabs = tabsRef.current;
  const { tabs: tabList, activeId } = useSyncExternalStore(tabs.subscribe, tabs.getSnapshot);

  const centerRef = useRef<NotificationCenter | null>(null);
  if (!centerRef.current) centerRef.current = new NotificationCenter();
  const center = centerRef.current;
  const notifications = useNotifications(center);

  const editor = useRef<EditorPaneHandle>(null);
  const label = useMemo(() => currentWindowLabel(), []);

  // Updates: checked automatically in `main` while the setting is on, on request anywhere.
  const updatesRef = useRef<UpdateController | null>(null);
  if (!updatesRef.current) updatesRef.current = new UpdateController({ showToast: center.showToast, askChoice: center.askChoice });
  const updates = updatesRef.current;
  const updatePhase = useUpdatePhase(updates);
  const autoCheck = label === "main" && settings.autoUpdateCheck;
  useEffect(() => updates.setAutoCheck(autoCheck), [updates, autoCheck]);
  useEffect(() => {
    const stop = updates.followRestartCancelled();
    return () => {
      stop();
      updates.dispose();
    };
  }, [updates]);

  // The document operations, wired once: paging leaves a window being saved alone, and the
  // session opens the restored files that page instead of loading whole.
  const docsRef = useRef<{ opening: Opening; saving: Saving; paging: Paging; session: Session; exporting: Exporting } | null>(
    null,
  );
  if (!docsRef.current) {
    const deps = { tabs, notify: center, editor: () => editor.current };
    const opening = createOpening(deps);
    const saving = createSaving(deps);
    const paging = createPaging({ ...deps, savingWindow: saving.savingWindow });
    const session = createSession({ tabs, notify: center, label: () => label, openPath: opening.openPath });
    const exporting = createExporting({
      tabs,
      notify: center,
      settings: () => store.getSettings(),
      // The widths live in the displayed editor state; another document's are not at hand.
      tableWidths: (docId) => {
        const view = editor.current?.getView();
        return view && editor.current?.displayedDocId() === docId ? tableWidthPercentages(view.state) : [];
      },
      locale: pageLocale,
    });
    docsRef.current = { opening, saving, paging, session, exporting };
  }
  const { opening, saving, paging, session, exporting } = docsRef.current;

  const active = tabList.find((t) => t.id === activeId) ?? tabList[0];
  const [gotoRequest, setGotoRequest] = useState<number | null>(null);
  const [openPathRequest, setOpenPathRequest] = useState<number | null>(null);
  const [findOpen, setFindOpen] = useState(false);
  const [findRequest, setFindRequest] = useState(0);
  const [navRequest, setNavRequest] = useState<NavRequest | null>(null);
  const [indexStops, setIndexStops] = useState<IndexStops>(() => new Map());
  const [settingsTab, setSettingsTab] = useState<"fonts" | "shortcuts" | null>(null);

  const goToFileLine = useCallback(
    async (line: number, column: number | null) => {
      const tab = tabs.activeTab();
      const handle = editor.current;
      if (!tab || !handle) return;
      if (!tab.degraded) {
        handle.goToLine(line, column ?? undefined);
        return;
      }
      paging.pausePaging(tab.id, true);
      try {
        const found = await paging.locateFileLine(Math.max(0, line - 1));
        if (found !== null) handle.goToLine(found + 1, column ?? undefined);
        else handle.getView()?.focus();
      } finally {
        paging.pausePaging(tab.id, false);
      }
    },
    [tabs, paging],
  );

  const closeTab = useCallback(
    async (id: string) => {
      const tab = tabs.tab(id);
      if (!tab) return;
      if (tab.dirty) {
        const answer = await center.askUnsavedChanges(tab.title);
        if (answer === "cancel") return;
        if (answer === "save") {
          const saved = await saving.saveTab(id);
          if (!saved || tabs.tab(id)?.dirty) return;
        }
      }
      const current = tabs.tab(id);
      if (!current) return;
      tabs.pushClosed(current);
      forgetSyntaxState(nativeDocumentKey(label, current.path, current.id)).catch(() => {});
      if (tabs.tabs.length === 1) {
        // The close request that follows must not ask about this tab again or list it.
        session.markClosingLastTab(id);
        const requested = await session.closeWindow();
        if (!requested) {
          session.markClosingLastTab(null);
          const fresh = tabs.newTabDoc();
          tabs.replaceAll([fresh], fresh.id);
        }
        return;
      }
      tabs.removeTab(id);
    },
    [tabs, center, saving, session, label],
  );

  const setTheme = useCallback((theme: ThemePreference) => {
    applyThemePreference(theme);
    syncThemeMenu(theme);
  }, []);

  const actionContext = useMemo<ActionContext>(
    () => ({
      store: tabs,
      zoom: () => store.getSettings().zoom,
      setZoom: store.setZoom,
      setTheme,
      exportActive: (format) => void exporting.exportActive(format),
      formatMarkdown: (id) => {
        const view = editor.current?.getView();
        if (view) applyFormatting(view, id);
      },
      closeTab: (id) => void closeTab(id),
      reopenLastTab: () => void opening.reopenLastTab(),
      openFileDialog: () => void opening.openFileDialog(),
      openOpenPath: () => {
        setGotoRequest(null);
        setOpenPathRequest((n) => (n ?? 0) + 1);
      },
      openGotoLine: () => {
        setOpenPathRequest(null);
        setGotoRequest((n) => (n ?? 0) + 1);
      },
      openFind: () => {
        setFindOpen(true);
        setFindRequest((n) => n + 1);
      },
      focusReplace: () =>
        requestAnimationFrame(() => {
          const field = editor.current?.getView()?.dom.querySelector<HTMLInputElement>(".cm-search input[name=replace]");
          field?.focus();
          field?.select();
        }),
      usesDiskSearch: () => {
        const tab = tabs.activeTab();
        return !!tab && usesDiskSearch(tab.path, tab.degraded, tab.content.length);
      },
      editorFind: (direction) => {
        const view = editor.current?.getView();
        return view ? (direction === "next" ? findNext(view) : findPrevious(view)) : false;
      },
      findNavigate: (direction) => setNavRequest((last) => ({ direction, seq: (last?.seq ?? 0) + 1 })),
      openSettings: (tab) => setSettingsTab(tab),
      checkForUpdates: () => void updates.check(true),
      save: () => void saving.saveTab(tabs.activeTab()?.id),
      saveAs: () => void saving.saveTabAs(tabs.activeTab()?.id),
      newWindow: () => void openNewWindow().catch(() => {}),
      scrollTop: () => editor.current?.getScrollTop() ?? 0,
    }),
    [tabs, store, setTheme, center, closeTab, opening, saving, updates, exporting],
  );
  const run = useCallback((id: string) => runAction(id, actionContext), [actionContext]);
  const runRef = useRef(run);
  runRef.current = run;

  // Native events live as long as the page.
  useEffect(() => {
    const cleanups = [
      subscribeFor(onMenuAction((id) => runRef.current(id))),
      subscribeFor(
        onLineIndexProgress((e) => {
          setIndexStops((stops) => afterIndexEvent(stops, e.path, null));
          tabs.updateTabsByPath(e.path, { indexingPercent: e.percent });
        }),
      ),
      subscribeFor(
        onLineIndexComplete((e) => {
          // Without a count the index ended early: the wait ends, and the reason is kept to show.
          const stopped = e.lineCount === null ? (e.error ?? "The line index ended without a count.") : null;
          setIndexStops((stops) => afterIndexEvent(stops, e.path, stopped));
          tabs.updateTabsByPath(e.path, { indexingPercent: null, lineCount: e.lineCount });
        }),
      ),
      opening.subscribeWindow(session.restored),
      session.subscribeWindow(),
    ];
    return () => cleanups.forEach((c) => c());
  }, [tabs, opening, session]);

  useEffect(() => {
    void session.restoreSession();
  }, [session]);

  // The window's close request: ask about every dirty tab, then write the session and close.
  useEffect(() => {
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
              (title) => center.askUnsavedChanges(title),
              (id) => saving.saveTab(id),
              (id) => !!tabs.tab(id)?.dirty,
              {
                onBeforeAsk: (tab) => tabs.activateTab(tab.id, editor.current?.getScrollTop()),
                onResolved: (tab) => tabs.removeTabForWindowClose(tab.id),
              },
            );
            if (answer === "cancel") {
              session.markClosingLastTab(null);
              if (tabs.tabs.length === 0) {
                const fresh = tabs.newTabDoc();
                tabs.replaceAll([fresh], fresh.id);
              }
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
  }, [tabs, center, saving, session]);

  // Keyboard shortcuts, ahead of the editor (capture phase).
  const bindings = useMemo(() => effectiveBindings(settings), [settings]);
  useEffect(() => {
    // A running recording keeps the menu without accelerators; it gives them back when it stops.
    if (!isShortcutRecording()) void sendMenuAccelerators(bindings);
  }, [bindings]);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (isShortcutRecording()) return;
      const binding = bindingFromEvent(event);
      if (!binding) return;
      const action = actionForBinding(binding, bindings);
      if (!action) return;
      if (isFormattingAction(action)) {
        const view = editor.current?.getView();
        const tab = tabs.activeTab();
        // The editor holds the document's focus: a key event reaches only a focused window, so the
        // window's own focus (which a display without a window manager never reports) is not asked.
        const focused = !!view && view.root.activeElement === view.contentDOM;
        const canFormat = focused && tab?.mode === "markdown" && !tab.previewMode;
        if (!canFormat) return;
      }
      event.preventDefault();
      event.stopPropagation();
      runRef.current(action);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [bindings, tabs]);

  // The native View menu follows the focused window's active tab.
  const wrap = active?.lineWrap ?? settings.wrapDefault;
  const ruler = active?.ruler ?? settings.rulerDefault;
  const column = settings.rulerColumn;
  const viewMenu = useRef({ wrap, ruler, column });
  viewMenu.current = { wrap, ruler, column };
  const viewMenuStarted = useRef(false);
  useEffect(() => {
    if (!viewMenuStarted.current || document.hasFocus()) syncViewMenu(wrap, ruler, column);
    viewMenuStarted.current = true;
  }, [wrap, ruler, column]);
  useEffect(() => {
    const onFocus = () => syncViewMenu(viewMenu.current.wrap, viewMenu.current.ruler, viewMenu.current.column);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);

  // Line heights change with fonts and zoom.
  useEffect(() => {
    editor.current?.getView()?.requestMeasure();
  }, [settings.fonts, settings.zoom]);

  const onEditorChange = useCallback(
    (id: string, text: string) => {
      tabs.countEdit(id);
      tabs.updateTab(id, { content: text, dirty: true });
    },
    [tabs],
  );

  const onModeChange = useCallback(
    (tab: TabDoc, mode: DocumentMode) => {
      tabs.updateTab(tab.id, { mode });
      if (mode === "code" && tab.path) {
        detectLanguage(tab.path)
          .then((r) => tabs.updateTab(tab.id, { languageCandidates: r.candidates.map((c) => c.language) }))
          .catch(() => {});
      }
    },
    [tabs],
  );

  // Replace All's result is applied only to the document it was computed from, unchanged since.
  const onReplaceContent = useCallback(
    (text: string, sent: { docId: string; text: string }): boolean => {
      const tab = tabs.tab(sent.docId);
      if (!tab || tabs.activeTab()?.id !== sent.docId) {
        center.showToast("error", findMessages.changedDuringReplaceAll);
        return false;
      }
      const blocked = editBlockedReason(tab);
      if (blocked) {
        center.showToast("error", blocked);
        return false;
      }
      const handle = editor.current;
      const view = handle?.displayedDocId() === sent.docId ? handle.getView() : null;
      const current = view ? view.state.doc.toString() : tab.content;
      if (current !== sent.text) {
        center.showToast("error", findMessages.changedDuringReplaceAll);
        return false;
      }
      if (view) handle!.replaceDocumentAsEdit(text);
      else tabs.updateTab(tab.id, { content: text, dirty: true });
      return true;
    },
    [tabs, center],
  );
  const getEditState = useCallback(
    (id: string) => {
      const tab = tabs.tab(id);
      return tab ? { seq: tabs.editSeq.get(id) ?? 0, dirty: tab.dirty } : null;
    },
    [tabs],
  );
  const locateFileLine = useCallback(
    async (line: number) => (tabs.activeTab()?.degraded ? paging.locateFileLine(line) : line),
    [tabs, paging],
  );

  const openDocIds = useMemo(() => tabList.map((t) => t.id), [tabList]);

  return (
    <div className="quorlix-app">
      <TabBar
        tabs={tabList}
        activeId={active?.id ?? ""}
        onSelect={(id) => tabs.activateTab(id, editor.current?.getScrollTop())}
        onClose={(id) => void closeTab(id)}
        onReorder={(from, to) => tabs.moveTab(from, to)}
        onNewTab={() => tabs.newTab()}
      />
      {active && (
        <FormattingToolbar
          visible
          mode={active.mode}
          previewMode={active.previewMode}
          lineWrap={active.lineWrap}
          ruler={active.ruler}
          rulerColumn={settings.rulerColumn}
          findOpen={findOpen}
          onAction={(id) => {
            // The find button only shows or hides the panel; formatting goes through the action gate.
            if (id === "find") setFindOpen((open) => !open);
            else if (isFormattingAction(id)) run(id);
          }}
          onToggleWordWrap={() => run("toggle-word-wrap")}
          onToggleRuler={() => run("toggle-ruler")}
          onTogglePreview={() => run("toggle-preview")}
        />
      )}
      {active && (
        <FindReplacePanel
          visible={findOpen}
          openRequest={findRequest}
          navRequest={navRequest}
          view={editor.current?.getView() ?? null}
          filePath={active.path}
          fileSizeBytes={active.content.length}
          degraded={active.degraded}
          editBlockedReason={editBlockedReason(active)}
          locateFileLine={locateFileLine}
          content={active.content}
          docId={active.id}
          getEditState={getEditState}
          onReplaceContent={onReplaceContent}
          onClose={() => setFindOpen(false)}
        />
      )}
      <div className="quorlix-editor-container">
        {active && (
          <EditorPane
            ref={editor}
            docId={active.id}
            content={active.content}
            mode={active.mode}
            languageName={active.language}
            degraded={active.degraded}
            preview={active.mode === "markdown" && active.previewMode}
            path={active.path ?? undefined}
            windowLabel={label}
            readOnly={active.loading || active.placeholder !== null}
            openDocIds={openDocIds}
            lineNumberOffset={active.degraded ? active.windowStart : 0}
            lineWrap={active.lineWrap}
            rulerColumn={active.ruler ? settings.rulerColumn : null}
            onChange={(text) => onEditorChange(active.id, text)}
            onCursorChange={(line, col) => tabs.updateTab(active.id, { cursorLine: line, cursorColumn: col })}
            onDegradedViewportLines={(first, end, count) => paging.onViewportLines(active.id, first, end, count)}
          />
        )}
        {active && gotoRequest !== null && (
          <GoToLineField
            key={active.id}
            totalLines={
              active.indexingPercent !== null
                ? null
                : active.degraded
                  ? active.lineCount
                  : (editor.current?.getView()?.state.doc.lines ?? active.lineCount)
            }
            indexingPercent={active.indexingPercent}
            indexStopped={indexStopOf(indexStops, active) !== null}
            openRequest={gotoRequest}
            onSubmit={(target: GoToTarget) => {
              setGotoRequest(null);
              void goToFileLine(target.line, target.column);
            }}
            onClose={(reason) => {
              setGotoRequest(null);
              if (reason === "escape") editor.current?.getView()?.focus();
            }}
          />
        )}
        {openPathRequest !== null && (
          <OpenPathField
            openRequest={openPathRequest}
            onSubmit={(path) => {
              setOpenPathRequest(null);
              opening
                .openPath(path)
                .then(() => requestAnimationFrame(() => editor.current?.getView()?.focus()))
                .catch((e) => center.showToast("error", `Couldn't open ${fileName(path)}: ${errorText(e)}`));
            }}
            onClose={(reason) => {
              setOpenPathRequest(null);
              if (reason === "escape") editor.current?.getView()?.focus();
            }}
          />
        )}
        {active?.loading && (
          <div className="quorlix-doc-status" role="status">
            {`Loading ${active.title}…`}
          </div>
        )}
        {active && active.placeholder !== null && active.path && (
          <div className="quorlix-doc-status quorlix-doc-status-error" role="alert">
            <span>Read-only placeholder — nothing from this file is loaded, so it can't be saved.</span>
            <button type="button" className="quorlix-modal-btn" onClick={() => void opening.retryPlaceholder(active.id)}>
              Retry
            </button>
          </div>
        )}
      </div>
      {active && (
        <StatusBar
          language={active.language}
          encoding={active.encoding}
          lineEnding={active.lineEnding}
          line={active.cursorLine + (active.degraded ? active.windowStart : 0)}
          column={active.cursorColumn}
          fileSizeBytes={active.path ? active.sizeBytes : active.content.length}
          mode={active.mode}
          availableLanguages={active.languageCandidates}
          degraded={active.degraded}
          previewMode={active.mode === "markdown" && active.previewMode}
          indexingPercent={active.indexingPercent}
          indexStopped={indexStopOf(indexStops, active)}
          loadedWindow={active.degraded ? { start: active.windowStart, end: active.windowEnd } : null}
          totalLines={active.lineCount}
          onModeChange={(mode) => onModeChange(active, mode)}
          onLanguageOverride={(language) => tabs.updateTab(active.id, { language })}
        />
      )}
      {settingsTab !== null && (
        <SettingsDialog
          initialTab={settingsTab}
          store={store}
          onCheckForUpdates={() => void updates.check(true)}
          onClose={() => {
            setSettingsTab(null);
            requestAnimationFrame(() => editor.current?.getView()?.focus());
          }}
        />
      )}
      <ToastStack
        toasts={notifications.toasts}
        onDismiss={center.dismissToast}
        leading={updatePhase.phase === "idle" ? undefined : <UpdatePrompt controller={updates} />}
      />
      <ChoiceDialog queue={notifications.choices} onAnswer={center.answerChoice} />
      <UnsavedChangesDialog question={notifications.unsaved} onAnswer={center.answerUnsaved} />
    </div>
  );
}
