// Whether a tab's file is still the one it read: a read that finds the file changed shows the
// tab's notice, and a tab whose file was opened again takes the file as it is on disk.
import type { EditorPaneHandle } from "../../editor";
import { getLineRange, isChangedOnDisk, isTooLargeToLoadWhole, readDocument } from "../../native";
import type { NotificationCenter } from "../../notify";
import { changedOnDiskNotice, fileName } from "../tabs";
import type { TabStore } from "../tabStore";
import { loadWarnings, wholeTextFields } from "./open";

export interface DiskChecksDeps {
  tabs: TabStore;
  notify: Pick<NotificationCenter, "showToast">;
  editor(): EditorPaneHandle | null;
  reopenWindow(id: string): Promise<void>;
}

export function createDiskChecks(deps: DiskChecksDeps): {
  noticeIfChanged(id: string, error: unknown): boolean;
  checkOnDisk(id: string): Promise<void>;
} {
  const { tabs, notify, reopenWindow } = deps;

  function noticeIfChanged(id: string, error: unknown): boolean {
    if (!isChangedOnDisk(error)) return false;
    const tab = tabs.tab(id);
    if (tab) tabs.updateTab(id, { diskNotice: changedOnDiskNotice(tab.title) });
    return true;
  }

  async function checkOnDisk(id: string): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab?.path || tab.loading || tab.placeholder !== null) return;
    const path = tab.path;
    try {
      if (tab.degraded) {
        // Every read checks the version it serves: a line of the window is enough.
        await getLineRange(path, tab.windowStart, tab.windowStart + 1);
        return;
      }
      const doc = await readDocument(path);
      const now = tabs.tab(id);
      if (!now || now.path !== path || now.degraded || now.loading || doc.baseline.stamp === now.baseline?.stamp) return;
      if (now.dirty) {
        tabs.updateTab(id, { diskNotice: changedOnDiskNotice(now.title) });
        return;
      }
      tabs.updateTab(id, { ...wholeTextFields(doc), dirty: false, diskNotice: null, reads: now.reads + 1 });
      deps.editor()?.resetHistory(id);
      loadWarnings(notify, fileName(path), doc);
    } catch (e) {
      const now = tabs.tab(id);
      // A whole text whose file grew past the whole-load limit is paged from now on.
      const tooLarge = !!now && !now.degraded && isTooLargeToLoadWhole(e);
      if (!now || now.path !== path || !(tooLarge || isChangedOnDisk(e))) return;
      if (now.dirty) tabs.updateTab(id, { diskNotice: changedOnDiskNotice(now.title) });
      else await reopenWindow(id);
    }
  }

  return { noticeIfChanged, checkOnDisk };
}
