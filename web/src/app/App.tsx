// The window's page: its document tabs, the active tab, and the routing of every action. Each
// concern lives in its own module (documents, find state, overlays, shortcuts, the View menu,
// index events); the App makes them once and wires them together.
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { EditorPane, type EditorPaneHandle } from "../editor";
import { currentWindowLabel, detectLanguage, errorText, onMenuAction, subscribeFor, type DocumentMode } from "../native";
import { settingsStore, useSettings, type SettingsStore } from "../settings";
import { isFormattingAction } from "../shortcuts";
import { ChoiceDialog, FocusHome, NotificationCenter, ToastStack, UnsavedChangesDialog, useNotifications } from "../notify";
import { GoToLineField, OpenPathField, type GoToTarget } from "../goto";
import { FindReplacePanel, useFindState, usesDiskSearch } from "../find";
import { FormattingToolbar } from "../format";
import { UpdatePrompt, useUpdatePhase, useUpdates } from "../update";
import { SettingsDialog } from "../settingsDialog";
import { runAction } from "./actions";
import { createActionContext } from "./actionContext";
import { useIndexEvents } from "./indexEvents";
import { useOverlays } from "./overlays";
import { useShortcutKeys } from "./shortcutKeys";
import { useViewMenuSync } from "./viewMenu";
import { TabStore } from "./tabStore";
import { TabBar } from "./TabBar";
import { StatusBar } from "./StatusBar";
import { changedOnDiskNotice, editBlockedReason, fileName, indexStopOf, type TabDoc } from "./tabs";
import { createDocuments, type Documents } from "./documents";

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
  const updates = useUpdates(center, label === "main" && settings.autoUpdateCheck);
  const updatePhase = useUpdatePhase(updates);

  const docsRef = useRef<Documents | null>(null);
  if (!docsRef.current) {
    docsRef.current = createDocuments({
      tabs,
      notify: center,
      editor: () => editor.current,
      label: () => label,
      settings: () => store.getSettings(),
    });
  }
  const documents = docsRef.current;
  const { opening, paging, saving, session, closing, following, find: findSupport } = documents;

  const active = tabList.find((t) => t.id === activeId) ?? tabList[0];
  const [findState, find] = useFindState();
  const [overlayState, overlays] = useOverlays();
  const indexStops = useIndexEvents(tabs, paging.followGrowth);

  const actionContext = useMemo(
    () => createActionContext({ tabs, settings: store, editor: () => editor.current, documents, updates, find, overlays }),
    [tabs, store, documents, updates, find, overlays],
  );
  const run = useCallback((id: string) => runAction(id, actionContext), [actionContext]);
  const runRef = useRef(run);
  runRef.current = run;

  // Native events and the window's close request live as long as the page.
  useEffect(() => {
    const cleanups = [
      subscribeFor(onMenuAction((id) => runRef.current(id))),
      opening.subscribeWindow(session.restored),
      session.subscribeWindow(),
      closing.subscribeCloseRequest(),
      following.subscribe(),
    ];
    return () => cleanups.forEach((c) => c());
  }, [opening, session, closing, following]);

  useEffect(() => {
    void session.restoreSession();
  }, [session]);

  // Stored settings left out (a mistyped shortcut, a zoom stored as text) are the user's to know
  // of: the notice stays until dismissed.
  useEffect(() => store.showNoticesWith((message) => center.showToast("error", message)), [store, center]);

  // A formatting key acts only while the editor has the focus in an editable Markdown tab. A key
  // event reaches only a focused window, so the window's own focus (which a display without a
  // window manager never reports) is not asked.
  const canFormatFromKeyboard = useCallback(() => {
    const view = editor.current?.getView();
    const tab = tabs.activeTab();
    const focused = !!view && view.root.activeElement === view.contentDOM;
    return focused && tab?.mode === "markdown" && !tab.previewMode;
  }, [tabs]);
  const runLatest = useCallback((id: string) => runRef.current(id), []);
  useShortcutKeys(settings, { run: runLatest, canFormatFromKeyboard });

  useViewMenuSync(active?.lineWrap ?? settings.wrapDefault, active?.ruler ?? settings.rulerDefault, settings.rulerColumn);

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

  const openDocIds = useMemo(() => tabList.map((t) => t.id), [tabList]);

  // Where the keyboard goes when a dialog closes with nowhere better to go, and after a new tab.
  const focusEditor = useCallback(() => editor.current?.getView()?.focus(), []);

  return (
    <div className="quorlix-app">
      <TabBar
        tabs={tabList}
        activeId={active?.id ?? ""}
        onSelect={(id) => tabs.activateTab(id, editor.current?.getScrollTop())}
        onClose={(id) => void closing.closeTab(id)}
        onReorder={(from, to) => tabs.moveTab(from, to)}
        onNewTab={() => {
          tabs.newTab();
          focusEditor();
        }}
      />
      {active && (
        <FormattingToolbar
          visible
          mode={active.mode}
          previewMode={active.previewMode}
          lineWrap={active.lineWrap}
          ruler={active.ruler}
          rulerColumn={settings.rulerColumn}
          findOpen={findState.visible}
          onAction={(id) => {
            // The find button only shows or hides the panel; formatting goes through the action gate.
            if (id === "find") find.toggle();
            else if (isFormattingAction(id)) run(id);
          }}
          onToggleWordWrap={() => run("toggle-word-wrap")}
          onToggleRuler={() => run("toggle-ruler")}
          onTogglePreview={() => run("toggle-preview")}
        />
      )}
      {active && (
        <FindReplacePanel
          visible={findState.visible}
          openRequest={findState.openRequest}
          navRequest={findState.navRequest}
          view={editor.current?.getView() ?? null}
          filePath={active.path}
          baseline={active.baseline}
          reads={active.reads}
          fileSizeBytes={active.content.length}
          degraded={active.degraded}
          editBlockedReason={editBlockedReason(active)}
          locateFileLine={findSupport.locateFileLine}
          partialLine={active.degraded && active.windowLastLineShownBytes !== null ? active.windowEnd - 1 : null}
          content={active.content}
          docId={active.id}
          getEditState={findSupport.getEditState}
          onReplaceContent={findSupport.onReplaceContent}
          onFileChanged={() => tabs.updateTab(active.id, { diskNotice: changedOnDiskNotice(active.title) })}
          onReload={() => void saving.reloadTab(active.id)}
          onClose={find.close}
          query={findState.query}
          onQueryChange={find.setQuery}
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
            lineEnding={active.lineEnding}
            otherLineEndings={active.otherLineEndings}
            openDocIds={openDocIds}
            lineNumberOffset={active.degraded ? active.windowStart : 0}
            lineWrap={active.lineWrap}
            rulerColumn={active.ruler ? settings.rulerColumn : null}
            onChange={(text) => onEditorChange(active.id, text)}
            onCursorChange={(line, col) => {
              tabs.updateTab(active.id, { cursorLine: line, cursorColumn: col });
              paging.onCursorLine(active.id, line);
            }}
            onSearchPanelClosed={find.close}
            searchQuery={findState.query}
            onSearchQueryChange={find.setQuery}
            searchPanel={findState.visible && !usesDiskSearch(active.path, active.degraded, active.content.length)}
            onDegradedViewportLines={(first, end, count) => paging.onViewportLines(active.id, first, end, count)}
            onFileEdge={(edge) => paging.goToFileEdge(edge)}
          />
        )}
        {active && overlayState.gotoRequest !== null && (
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
            openRequest={overlayState.gotoRequest}
            recount={active.degraded ? paging.recount : undefined}
            onSubmit={(target: GoToTarget) => {
              overlays.closeGotoLine();
              void paging.goToFileLine(target.line, target.column);
            }}
            onClose={(reason) => {
              overlays.closeGotoLine();
              if (reason === "escape") editor.current?.getView()?.focus();
            }}
          />
        )}
        {overlayState.openPathRequest !== null && (
          <OpenPathField
            openRequest={overlayState.openPathRequest}
            onSubmit={(path) => {
              overlays.closeOpenPath();
              opening
                .openPath(path)
                .then(() => requestAnimationFrame(() => editor.current?.getView()?.focus()))
                .catch((e) => center.showToast("error", `Couldn't open ${fileName(path)}: ${errorText(e)}`));
            }}
            onClose={(reason) => {
              overlays.closeOpenPath();
              if (reason === "escape") editor.current?.getView()?.focus();
            }}
          />
        )}
        {active?.loading && (
          <div className="quorlix-doc-status" role="status">
            {`Loading ${active.title}…`}
          </div>
        )}
        {active && active.diskNotice !== null && !active.loading && active.placeholder === null && (
          <div className="quorlix-doc-status quorlix-doc-status-error quorlix-disk-notice" role="alert">
            <span>{active.diskNotice}</span>
            <button type="button" className="quorlix-modal-btn" onClick={() => void saving.reloadTab(active.id)}>
              Reload
            </button>
            <button
              type="button"
              className="quorlix-toast-close"
              aria-label="Dismiss notification"
              onClick={() => tabs.updateTab(active.id, { diskNotice: null })}
            >
              ×
            </button>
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
          lastLineShownBytes={active.windowLastLineShownBytes}
          onModeChange={(mode) => onModeChange(active, mode)}
          onLanguageOverride={(language) => tabs.updateTab(active.id, { language })}
        />
      )}
      {/* The dialogs and notices: the keyboard returns where it was when they close. */}
      <FocusHome.Provider value={focusEditor}>
        {overlayState.settingsTab !== null && (
          <SettingsDialog
            initialTab={overlayState.settingsTab}
            store={store}
            onCheckForUpdates={() => void updates.check(true)}
            onClose={overlays.closeSettings}
          />
        )}
        <ToastStack
          toasts={notifications.toasts}
          onDismiss={center.dismissToast}
          leading={updatePhase.phase === "idle" ? undefined : <UpdatePrompt controller={updates} />}
        />
        <ChoiceDialog queue={notifications.choices} onAnswer={center.answerChoice} />
        <UnsavedChangesDialog question={notifications.unsaved} onAnswer={center.answerUnsaved} />
      </FocusHome.Provider>
    </div>
  );
}
