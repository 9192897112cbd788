// Opening documents: a path, a file that does not exist yet, the host's open-files requests and
// drops, the Open dialog, and bringing back a closed tab. Every step re-reads the tab by id after
// an await, so results for tabs that were closed or changed meanwhile are dropped.
import {
  currentWindow,
  detectLanguage,
  dialogs,
  errorText,
  getLineRange,
  onOpenFiles,
  openFile,
  readDocument,
  releaseDocument,
  subscribeFor,
  takePendingOpenFiles,
  type OpenItem,
  type ReadDocumentResult,
} from "../../native";
import type { EditorPaneHandle } from "../../editor";
import type { NotificationCenter } from "../../notify";
import { formatFields, partialLineText } from "../format";
import { fileName, lineCountOf, sameFile, type TabDoc } from "../tabs";
import type { TabStore } from "../tabStore";
import { mark, markFirstFrame } from "./marks";

/** Files above this size are paged instead of loaded whole; CMake sets it for the whole program. */
export const wholeLoadLimitBytes = __QUORLIX_WHOLE_LOAD_LIMIT__;
/** Whole files from this size show their first lines while the rest is read. */
export const earlyLinesThresholdBytes = 1_048_576;
export const firstWindowLines = 500;

export interface OpeningDeps {
  tabs: TabStore;
  notify: Pick<NotificationCenter, "showToast">;
  editor(): EditorPaneHandle | null;
  /** An open tab's file asked for again: the tab takes the file as it is on disk. */
  checkOnDisk?(id: string): Promise<void>;
}

export interface Opening {
  openPath(path: string, options?: { activate?: boolean }): Promise<void>;
  openNewFile(item: Extract<OpenItem, { kind: "newFile" }>): void;
  openPaths(paths: string[], source: string): void;
  handleOpenItems(items: OpenItem[]): void;
  openFileDialog(): Promise<void>;
  reopenLastTab(): Promise<void>;
  retryPlaceholder(id: string): Promise<void>;
  /** Open-files requests and drops; the files that waited for start-up open once `restored`
   *  settles. Answers the cleanup. */
  subscribeWindow(restored: Promise<void>): () => void;
}

/** What a freshly read text tells the user: bytes that did not decode, mixed line endings. */
export function loadWarnings(notify: Pick<NotificationCenter, "showToast">, name: string, reply: ReadDocumentResult): void {
  if (reply.lossyDecode)
    notify.showToast(
      "error",
      `${name} has bytes that aren't valid in its encoding; they show as �. Saving will ask before replacing them.`,
    );
  if (reply.mixedLineEndings)
    notify.showToast("info", `${name} mixes line endings; saving will write them all as ${reply.lineEnding.toUpperCase()}.`);
}

/** The tab fields a whole-document read sets: its text, format, file version and window. */
export function wholeTextFields(
  doc: ReadDocumentResult,
): Pick<
  TabDoc,
  "content" | "encoding" | "encodingId" | "lineEnding" | "otherLineEndings" | "baseline" | "sizeBytes" | "windowStart" | "windowEnd" | "indexingPercent"
> {
  return {
    content: doc.text,
    otherLineEndings: doc.otherLineEndings ? { text: doc.text, runs: doc.otherLineEndings } : null,
    // The text is all there is to hold: no index runs for it once the open's document is released
    // (which cancels the index without a word), and one read of a log still being written names
    // another version than the open's, whose events the tab would never match.
    indexingPercent: null,
    ...formatFields(doc),
    baseline: doc.baseline,
    sizeBytes: doc.sizeBytes,
    windowStart: 0,
    windowEnd: lineCountOf(doc.text),
  };
}

export function createOpening(deps: OpeningDeps): Opening {
  const { tabs, notify } = deps;

  const couldntOpen = (path: string, error: unknown) =>
    notify.showToast("error", `Couldn't open ${fileName(path)}: ${errorText(error)}`);

  function detectCandidates(id: string, path: string): void {
    const release = tabs.extendHold();
    detectLanguage(path)
      .then((r) => tabs.updateTab(id, { languageCandidates: r.candidates.map((c) => c.language) }))
      .catch(() => {})
      .finally(release);
  }

  async function openPath(path: string, options: { activate?: boolean } = {}): Promise<void> {
    const activate = options.activate ?? true;
    const already = tabs.findOpenTab(path);
    if (already) {
      tabs.activateTab(already.id, deps.editor()?.getScrollTop());
      await deps.checkOnDisk?.(already.id);
      return;
    }
    const reply = await openFile(path);
    mark("quorlix:open-file-answered", path);
    const opened = tabs.findOpenTab(path);
    if (opened) {
      tabs.activateTab(opened.id, deps.editor()?.getScrollTop());
      return;
    }
    const tab: TabDoc = {
      ...tabs.newTabDoc(),
      path,
      title: fileName(path),
      mode: reply.mode,
      language: reply.language,
      sizeBytes: reply.sizeBytes,
      ...formatFields(reply),
      degraded: reply.degraded,
      lineCount: reply.lineCount,
      baseline: reply.baseline ?? null,
      indexingPercent: reply.indexComplete ? null : 0,
      loading: true,
    };
    const current = tabs.activeTab();
    const takesFocus =
      (!!current && current.placeholder !== null && current.path !== null && sameFile(current.path, path)) ||
      tabs.isSinglePristine();
    const placeholderIndex = tabs.tabs.findIndex((t) => t.placeholder !== null && tabs.isFileOf(t, path));
    const list = [...tabs.tabs];
    const focus = activate || takesFocus;
    if (placeholderIndex >= 0) {
      const wasActive = list[placeholderIndex].id === tabs.activeId;
      list[placeholderIndex] = tab;
      tabs.replaceAll(list, focus || wasActive ? tab.id : tabs.activeId);
    } else if (tabs.isSinglePristine()) {
      tabs.replaceAll([tab], tab.id);
    } else {
      tabs.appendTab(tab, focus);
    }
    if (reply.mode === "code") detectCandidates(tab.id, path);

    try {
      if (reply.degraded) {
        const range = await getLineRange(path, 0, firstWindowLines);
        tabs.updateTab(tab.id, {
          content: range.lines.join("\n"),
          windowStart: 0,
          windowEnd: range.lines.length,
          windowOriginal: range.lines,
          windowLastLineShownBytes: range.lastLineShownBytes ?? null,
          loading: false,
        });
        if (range.lastLineShownBytes !== undefined) {
          // Before any typing: where the editor holds only the start of a line, the user hears so.
          notify.showToast("info", partialLineText(range.lines.length - 1, range.lastLineShownBytes).title);
        }
        markFirstFrame(path);
        return;
      }
      let early: Promise<unknown> = Promise.resolve();
      let wholeArrived = false;
      if (reply.sizeBytes >= earlyLinesThresholdBytes) {
        early = getLineRange(path, 0, firstWindowLines).then(
          (range) => {
            const t = tabs.tab(tab.id);
            if (t && t.loading && !wholeArrived) {
              tabs.updateTab(tab.id, { content: range.lines.join("\n") });
              markFirstFrame(path);
            }
          },
          () => {},
        );
      }
      let doc: ReadDocumentResult;
      try {
        doc = await readDocument(path);
      } finally {
        wholeArrived = true;
        void early.then(() => releaseDocument(path));
      }
      tabs.updateTab(tab.id, { ...wholeTextFields(doc), loading: false });
      markFirstFrame(path);
      loadWarnings(notify, fileName(path), doc);
    } catch (e) {
      tabs.removeTab(tab.id);
      throw e;
    }
  }

  function openNewFile(item: Extract<OpenItem, { kind: "newFile" }>): void {
    const open = tabs.findOpenTab(item.path);
    if (open) {
      tabs.activateTab(open.id, deps.editor()?.getScrollTop());
      return;
    }
    const title = fileName(item.path);
    tabs.appendTab({ ...tabs.newTabDoc(), path: item.path, title, mode: item.mode, language: item.language, baseline: item.baseline });
    notify.showToast("info", `${title} doesn't exist yet. It will be created when you save.`);
  }

  function openPaths(paths: string[], source: string): void {
    // Every reply of a batch changes the tabs; drawn per reply, the strip of n tabs is drawn 2n times.
    const release = paths.length > 1 ? tabs.hold() : () => {};
    const opens = paths.map((path) =>
      openPath(path).catch((e) => {
        console.error(`Failed to open ${source} "${path}":`, e);
        couldntOpen(path, e);
      }),
    );
    void Promise.allSettled(opens).then(release);
  }

  function handleOpenItems(items: OpenItem[]): void {
    openPaths(
      items.filter((i) => i.kind === "file").map((i) => i.path),
      "file from Open With",
    );
    for (const item of items) {
      if (item.kind === "newFile") openNewFile(item);
      else if (item.kind === "folder") notify.showToast("info", `Quorlix opens files, not folders: ${fileName(item.path)} is a folder.`);
      else if (item.kind === "missing") notify.showToast("error", `File not found: ${item.path}`);
    }
  }

  async function openFileDialog(): Promise<void> {
    let path: string | null;
    try {
      path = await (await dialogs()).openFileDialog();
    } catch (e) {
      console.error("open-file dialog unavailable", e);
      return;
    }
    if (!path) return;
    await openPath(path).catch((e) => couldntOpen(path!, e));
  }

  async function reopenLastTab(): Promise<void> {
    const record = tabs.popClosed();
    if (!record) return;
    // A clean record's text may be an old version of its file: the file is read as it is now.
    // Unsaved edits come back as they were; saving them asks if the file changed meanwhile.
    if (record.path && (record.loading || !record.dirty || tabs.findOpenTab(record.path))) {
      const path = record.path;
      try {
        await openPath(path);
      } catch (e) {
        couldntOpen(path, e);
        return;
      }
      const reopened = tabs.findOpenTab(path);
      if (reopened && !record.loading)
        tabs.updateTab(reopened.id, { previewMode: record.previewMode, lineWrap: record.lineWrap, ruler: record.ruler });
      return;
    }
    tabs.appendTab({ ...record, id: tabs.nextId() });
  }

  async function retryPlaceholder(id: string): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab?.path) return;
    await openPath(tab.path).catch((e) => couldntOpen(tab.path!, e));
  }

  function subscribeWindow(restored: Promise<void>): () => void {
    const cleanups: (() => void)[] = [];
    cleanups.push(subscribeFor(onOpenFiles((items) => handleOpenItems(items))));
    let gone = false;
    restored.then(() => {
      if (gone) return;
      takePendingOpenFiles()
        .then((items) => {
          if (!gone) handleOpenItems(items);
        })
        .catch(() => {});
    });
    currentWindow()
      .then((w) => {
        if (!gone) cleanups.push(subscribeFor(w.onDragDrop((paths) => openPaths(paths, "dropped file"))));
      })
      .catch(() => {});
    // A drop that the host did not take must never navigate the page away.
    const stopDrop = (e: DragEvent) => {
      if (e.dataTransfer?.types?.includes("Files")) e.preventDefault();
    };
    window.addEventListener("dragover", stopDrop);
    window.addEventListener("drop", stopDrop);
    return () => {
      gone = true;
      cleanups.forEach((c) => c());
      window.removeEventListener("dragover", stopDrop);
      window.removeEventListener("drop", stopDrop);
    };
  }

  return { openPath, openNewFile, openPaths, handleOpenItems, openFileDialog, reopenLastTab, retryPlaceholder, subscribeWindow };
}
