// What the find panel asks of the window's documents: their edit counts, the editor line of a
// file line, and applying a Replace All result to the document it was computed from.
import { findMessages, type EditState } from "../../find";
import type { EditorPaneHandle } from "../../editor";
import { fromFileText } from "../../search";
import type { NotificationCenter } from "../../notify";
import { editBlockedReason } from "../tabs";
import type { TabStore } from "../tabStore";
import type { Paging } from "./paging";

export interface FindSupportDeps {
  tabs: TabStore;
  notify: Pick<NotificationCenter, "showToast">;
  editor(): EditorPaneHandle | null;
  paging: Pick<Paging, "locateFileLine">;
}

export interface FindSupport {
  getEditState(id: string): EditState | null;
  /** The editor line (0-based) of a file line of the active tab, loading a windowed tab's lines. */
  locateFileLine(line: number): Promise<number | null>;
  /** Applies Replace All's text (as the file would hold it); false, with an error toast, when the document moved on meanwhile. */
  onReplaceContent(text: string, sent: { docId: string; text: string }): boolean;
}

export function createFindSupport(deps: FindSupportDeps): FindSupport {
  const { tabs, notify, paging } = deps;

  function getEditState(id: string): EditState | null {
    const tab = tabs.tab(id);
    return tab ? { seq: tabs.editSeq.get(id) ?? 0, dirty: tab.dirty } : null;
  }

  async function locateFileLine(line: number): Promise<number | null> {
    return tabs.activeTab()?.degraded ? paging.locateFileLine(line, true) : line;
  }

  // Replace All's result is applied only to the document it was computed from, unchanged since.
  function onReplaceContent(text: string, sent: { docId: string; text: string }): boolean {
    const tab = tabs.tab(sent.docId);
    if (!tab || tabs.activeTab()?.id !== sent.docId) {
      notify.showToast("error", findMessages.changedDuringReplaceAll);
      return false;
    }
    const blocked = editBlockedReason(tab);
    if (blocked) {
      notify.showToast("error", blocked);
      return false;
    }
    const handle = deps.editor();
    const view = handle?.displayedDocId() === sent.docId ? handle.getView() : null;
    const current = view ? view.state.doc.toString() : tab.content;
    if (current !== sent.text) {
      notify.showToast("error", findMessages.changedDuringReplaceAll);
      return false;
    }
    if (view) handle!.replaceDocumentAsEdit(text);
    else tabs.updateTab(tab.id, { content: fromFileText(text, "\n").text, dirty: true });
    return true;
  }

  return { getEditState, locateFileLine, onReplaceContent };
}
