// Following the tabs' files as other programs write to them, with no key pressed. The native side
// watches every file a tab of this window holds and says when one changed ("file-changed"): a
// window's document has then taken in the growth already, and its index events bring the new
// lines (paging's followGrowth); a text held whole reads what was appended and takes it in, unless
// it has unsaved edits, which it keeps. A file that is no longer an append of the version a tab
// holds (rotated, truncated, rewritten) gives the tab its notice.
//
// The watches live as long as the tabs: a text held whole is watched while it is open, and a
// window's document (whose registration the watch comes with) is released when its last tab in
// this window goes.
import { followToLastLine, lastLineColumn, type EditorPaneHandle } from "../../editor";
import {
  isChangedOnDisk,
  onFileChanged as onFileChangedEvent,
  readAppended,
  releaseDocument,
  subscribeFor,
  unwatchFile,
  watchFile,
  type FileChanged,
} from "../../native";
import { runsAppended } from "../../search";
import { changedOnDiskNotice, type TabDoc } from "../tabs";
import type { TabStore } from "../tabStore";
import type { Paging } from "./paging";
import { wholeLoadLimitBytes } from "./open";

export interface FollowingDeps {
  tabs: TabStore;
  editor(): EditorPaneHandle | null;
  paging: Pick<Paging, "noticeIfChanged" | "reopenWindow">;
}

export interface Following {
  /** Hears the window's file changes and keeps the watches in step with the tabs; answers the cleanup. */
  subscribe(): () => void;
  /** A file of `path` changed on disk (the "file-changed" event). */
  onFileChanged(change: FileChanged): void;
}

const newlines = (text: string): number => {
  let n = 0;
  for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) n++;
  return n;
};

/**
 * The tab's breaks unlike its line ending once it took in an append: a CRLF log that a program
 * goes on writing with LF lines is searched as the file holds it, shown or not. Runs read for a
 * text other than the tab's are left alone: they mark nothing.
 */
function withAppendedBreaks(tab: TabDoc, content: string, appended: string): TabDoc["otherLineEndings"] {
  const read = tab.otherLineEndings;
  if (read ? read.text !== tab.content : !appended) return read;
  return { text: content, runs: runsAppended(read?.runs ?? "", newlines(tab.content), appended) };
}

export function createFollowing(deps: FollowingDeps): Following {
  const { tabs } = deps;
  const watched = new Set<string>(); // paths of the texts held whole that this window watches
  const windowed = new Set<string>(); // paths of the windows' documents this window registered
  const reading = new Set<string>(); // tab ids whose appended text is being read
  const again = new Set<string>(); // ... and that changed once more meanwhile

  function syncWatches(): void {
    const whole = new Set<string>();
    const windows = new Set<string>();
    for (const t of tabs.tabs) {
      if (!t.path || t.placeholder !== null) continue;
      if (t.degraded) windows.add(t.path);
      else if (!t.loading) whole.add(t.path);
    }
    for (const p of whole) if (!watched.has(p)) watchFile(p);
    for (const p of watched) if (!whole.has(p)) unwatchFile(p);
    watched.clear();
    whole.forEach((p) => watched.add(p));
    for (const p of windowed) if (!windows.has(p)) void releaseDocument(p);
    windowed.clear();
    windows.forEach((p) => windowed.add(p));
  }

  function onFileChanged({ path, error }: FileChanged): void {
    for (const t of tabs.tabs) {
      if (t.placeholder !== null || t.loading || !tabs.isFileOf(t, path) || t.diskNotice !== null) continue;
      if (t.degraded) {
        if (error !== undefined) deps.paging.noticeIfChanged(t.id, error);
      } else {
        void takeAppended(t.id);
      }
    }
  }

  async function takeAppended(id: string): Promise<void> {
    if (reading.has(id)) {
      again.add(id);
      return;
    }
    reading.add(id);
    try {
      do {
        again.delete(id);
        await readOnce(id);
      } while (again.has(id));
    } finally {
      reading.delete(id);
      again.delete(id);
    }
  }

  const holdsWhole = (t: TabDoc | undefined, path: string): t is TabDoc =>
    !!t && t.path === path && !t.degraded && !t.loading && t.placeholder === null && t.diskNotice === null && t.baseline !== null;

  async function readOnce(id: string): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab?.path || !holdsWhole(tab, tab.path)) return;
    const path = tab.path;
    const stamp = tab.baseline!.stamp;
    let reply;
    try {
      reply = await readAppended(path, stamp, tab.encodingId, tab.lineEnding);
    } catch (e) {
      const now = tabs.tab(id);
      // A name that leads nowhere for now (renamed away, not yet written again) is no change yet.
      if (holdsWhole(now, path) && isChangedOnDisk(e)) tabs.updateTab(id, { diskNotice: changedOnDiskNotice(now.title) });
      return;
    }
    const now = tabs.tab(id);
    if (!holdsWhole(now, path) || now.baseline!.stamp !== stamp || reply.baseline.stamp === stamp) return;
    // Unsaved edits keep their text; the save question says what the file holds beyond it.
    if (now.dirty) return;
    if (reply.sizeBytes > wholeLoadLimitBytes) {
      // Grown past what is held whole: paged from now on, as opening it would.
      await deps.paging.reopenWindow(id);
      return;
    }
    const editor = deps.editor();
    const view = editor && editor.displayedDocId() === id ? editor.getView() : null;
    const column = view ? lastLineColumn(view.state) : null;
    const at = now.content.length;
    const shown = view ? editor!.applyExternalChanges([{ from: at, to: at, insert: reply.text }]) : null;
    const content = shown ?? now.content + reply.text;
    tabs.updateTab(id, {
      content,
      otherLineEndings: withAppendedBreaks(now, content, reply.otherLineEndings ?? ""),
      sizeBytes: reply.sizeBytes,
      baseline: { ...reply.baseline, lossy: now.baseline!.lossy || reply.lossyDecode },
      windowEnd: now.windowEnd + newlines(reply.text),
    });
    if (view && column !== null) followToLastLine(view, column);
  }

  function subscribe(): () => void {
    const cleanups = [subscribeFor(onFileChangedEvent(onFileChanged)), tabs.subscribe(syncWatches)];
    syncWatches();
    return () => {
      cleanups.forEach((c) => c());
      for (const p of watched) unwatchFile(p);
      watched.clear();
    };
  }

  return { subscribe, onFileChanged };
}
