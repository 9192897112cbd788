// The window's document operations, made once and wired to each other: paging leaves a window
// being saved alone, the session opens restored files that page instead of loading whole, and
// closing saves and flushes the session through them.
import type { EditorPaneHandle } from "../../editor";
import { tableWidthPercentages } from "../../markdown/tables";
import type { NotificationCenter } from "../../notify";
import type { Settings } from "../../settings";
import type { TabStore } from "../tabStore";
import { createClosing, type Closing } from "./close";
import { createExporting, pageLocale, type Exporting } from "./export";
import { createFindSupport, type FindSupport } from "./find";
import { createFollowing, type Following } from "./follow";
import { createOpening, type Opening } from "./open";
import { createPaging, type Paging } from "./paging";
import { createSaving, type Saving } from "./save";
import { createSession, type Session } from "./session";

export interface DocumentsDeps {
  tabs: TabStore;
  notify: NotificationCenter;
  editor(): EditorPaneHandle | null;
  label(): string;
  settings(): Settings;
}

export interface Documents {
  opening: Opening;
  saving: Saving;
  paging: Paging;
  session: Session;
  exporting: Exporting;
  closing: Closing;
  find: FindSupport;
  following: Following;
}

export function createDocuments({ tabs, notify, editor, label, settings }: DocumentsDeps): Documents {
  const deps = { tabs, notify, editor };
  const saving = createSaving({ ...deps, reloadWindow: (id) => paging.reopenWindow(id) });
  const paging = createPaging({ ...deps, savingWindow: saving.savingWindow });
  const opening = createOpening({ ...deps, checkOnDisk: (id) => paging.checkOnDisk(id) });
  const session = createSession({ tabs, notify, label, openPath: opening.openPath });
  const exporting = createExporting({
    tabs,
    notify,
    settings,
    // The widths live in the displayed editor state; another document's are not at hand.
    tableWidths: (docId) => {
      const view = editor()?.getView();
      return view && editor()?.displayedDocId() === docId ? tableWidthPercentages(view.state) : [];
    },
    locale: pageLocale,
  });
  const closing = createClosing({ tabs, notify, editor, label, saving, session });
  const find = createFindSupport({ tabs, notify, editor, paging });
  const following = createFollowing({ tabs, editor, paging });
  return { opening, saving, paging, session, exporting, closing, find, following };
}
