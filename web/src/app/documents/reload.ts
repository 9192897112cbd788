// Opening a tab's file again as it is on disk, the view at the nearest line to where it was: a
// window read afresh, or a whole text that grew past the whole-load limit and is paged from now on
// (as opening its path would). A window stays a window whatever the file's size now: it was
// following a log, and a rotation's new file starts small and goes on growing, which only a
// window takes in as it comes.
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { errorText, getLineRange, openFile, readDocument, releaseDocument } from "../../native";
import type { EditorPaneHandle } from "../../editor";
import { planWindowReset, windowLimits, type LineRange } from "../../paging";
import type { NotificationCenter } from "../../notify";
import { formatFields } from "../format";
import { fileName, type TabDoc } from "../tabs";
import type { TabStore } from "../tabStore";
import { firstWindowLines, loadWarnings, wholeTextFields } from "./open";

/** The longest Ctrl+End or Go to Line waits for the count of a file's appended lines before going on with what it has. */
export const growthCountWaitMs = 30_000;

/** Resolves once the tab's line count is known and not indexing, or it is gone; at most `limitMs`. */
export function countSettled(tabs: TabStore, id: string, limitMs: number): Promise<void> {
  return tabSettles(tabs, id, limitMs, (t) => t.indexingPercent === null && t.lineCount !== null);
}

/** Resolves once the tab's line count passes `line` (or is not known), or it is gone; at most `limitMs`. */
export function countPasses(tabs: TabStore, id: string, line: number, limitMs: number): Promise<void> {
  return tabSettles(tabs, id, limitMs, (t) => t.lineCount === null || t.lineCount > line);
}

function tabSettles(tabs: TabStore, id: string, limitMs: number, settled: (t: TabDoc) => boolean): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      unsubscribe();
      clearTimeout(timer);
      resolve();
    };
    const check = () => {
      const t = tabs.tab(id);
      if (!t || settled(t)) finish();
    };
    const unsubscribe = tabs.subscribe(check);
    const timer = setTimeout(finish, limitMs);
    check();
  });
}

export interface WindowReloadDeps {
  tabs: TabStore;
  notify: Pick<NotificationCenter, "showToast">;
  editor(): EditorPaneHandle | null;
  /** The editor when it shows the tab, else null. */
  editorShows(id: string): EditorPaneHandle | null;
  pausePaging(id: string, paused: boolean): void;
  /** Records the window being applied to the tab while the editor takes it in (null: done). */
  applying(id: string, window: LineRange | null): void;
}

/** Where the user was: the file line at the top of the view and the cursor's (0-based line, 1-based column). */
function placeOf(deps: WindowReloadDeps, tab: TabDoc): { top: number; line: number; column: number } {
  const first = tab.degraded ? tab.windowStart : 0;
  const cursor = { line: first + tab.cursorLine - 1, column: tab.cursorColumn };
  const view = deps.editorShows(tab.id)?.getView();
  if (!view) return { top: cursor.line, ...cursor };
  const block = view.lineBlockAtHeight(Math.max(0, view.scrollDOM.scrollTop - view.documentPadding.top));
  return { top: first + view.state.doc.lineAt(block.from).number - 1, ...cursor };
}

const nextFrame = () =>
  new Promise<void>((resolve) =>
    typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => resolve()) : setTimeout(resolve, 16),
  );

export function createWindowReload(deps: WindowReloadDeps): (id: string) => Promise<void> {
  const { tabs, notify } = deps;

  /** The cursor put back on its file line of the new window, shown, and the status told. */
  function placeCursor(view: EditorView, start: number, place: { line: number; column: number }): void {
    const doc = view.state.doc;
    const cursorLine = doc.line(Math.min(Math.max(1, place.line - start + 1), doc.lines));
    const head = cursorLine.from + Math.min(Math.max(0, place.column - 1), cursorLine.length);
    view.dispatch({ selection: EditorSelection.cursor(head), effects: EditorView.scrollIntoView(head, { y: "center" }) });
    // The notice's Reload button went with the notice, and the keyboard with it: the text takes it
    // at the cursor. Unfocused, the editor leaves the page's selection where the old text had it,
    // and a later focus took that for the cursor (the first Up went 31 lines up from the last).
    // The button is removed once the tab's new state is drawn, after this.
    void nextFrame().then(() => {
      const active = document.activeElement;
      if (!view.hasFocus && (active === null || active === document.body)) view.focus();
    });
  }

  /** The editor once it shows `text` for the tab (a tab that changes configuration gets a new state); at most 30 frames. */
  async function shownWith(id: string, text: string): Promise<EditorView | null> {
    for (let i = 0; i < 30; i++) {
      const view = deps.editorShows(id)?.getView();
      if (view && view.state.doc.length === text.length && view.state.doc.toString() === text) return view;
      if (tabs.activeTab()?.id !== id) return null;
      await nextFrame();
    }
    return null;
  }

  return async function reopenWindow(id: string): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab?.path) return;
    const path = tab.path;
    const wasWindow = tab.degraded;
    const place = placeOf(deps, tab);
    // A cursor on the last line was following the log: it goes on at the new file's last line.
    const atEnd = wasWindow && tab.lineCount !== null && place.line >= tab.lineCount - 1;
    const generation = tab.fileGeneration;
    deps.pausePaging(id, true);
    try {
      const reply = await openFile(path);
      const current = () => {
        const t = tabs.tab(id);
        return t && t.path === path && t.fileGeneration === generation && t.degraded === wasWindow ? t : null;
      };
      if (!current()) return;
      const readAgain = () => (tabs.tab(id)?.reads ?? 0) + 1;
      const fields = {
        ...formatFields(reply),
        sizeBytes: reply.sizeBytes,
        lineCount: reply.lineCount,
        indexingPercent: reply.indexComplete ? null : 0,
        baseline: reply.baseline ?? null,
        dirty: false,
        diskNotice: null,
        fileGeneration: generation + 1,
      };
      if (!reply.degraded && !wasWindow) {
        // A whole text small enough to stay whole; it holds its lines itself, and the index that
        // the open started goes with the release.
        const doc = await readDocument(path).finally(() => void releaseDocument(path));
        if (!current()) return;
        tabs.updateTab(id, { ...fields, ...wholeTextFields(doc), degraded: false, windowOriginal: null, reads: readAgain() });
        deps.editor()?.resetHistory(id);
        loadWarnings(notify, fileName(path), doc);
        return;
      }
      // The count as the events bring it, while the old text stays until the new window is in. The
      // events name the version opened: the tab holds its stamp from now on, or it would not take them.
      tabs.updateTab(id, { lineCount: reply.lineCount, indexingPercent: fields.indexingPercent, baseline: fields.baseline });
      const length = wasWindow ? Math.max(firstWindowLines, tab.windowEnd - tab.windowStart) : firstWindowLines;
      const around = (count: number | null) => {
        const anchor = count === null ? place.top : Math.min(place.top, Math.max(0, count - 1));
        const plan = planWindowReset({ start: anchor, end: anchor + length }, count, windowLimits);
        return { start: plan.next.start, end: plan.next.end };
      };
      if (atEnd && reply.lineCount === null) await countSettled(tabs, id, growthCountWaitMs);
      const endCount = atEnd ? (current()?.lineCount ?? null) : null;
      if (atEnd && endCount !== null) {
        place.top = Math.max(0, endCount - length);
        place.line = Math.max(0, endCount - 1);
      }
      let at = endCount !== null ? { start: Math.max(0, endCount - length), end: Math.max(endCount, 1) } : around(reply.lineCount);
      let range = await getLineRange(path, at.start, at.end);
      if (range.lines.length === 0 && at.start > 0) {
        // Shorter now than where the view was: the nearest line is the last, known once indexed.
        await countSettled(tabs, id, growthCountWaitMs);
        at = around(tabs.tab(id)?.lineCount ?? 0);
        range = await getLineRange(path, at.start, at.end);
      }
      const start = at.start;
      if (!current()) return;
      const text = range.lines.join("\n");
      const window = { start, end: start + range.lines.length };
      // A whole text becoming a window gets a new editor state, made from the tab's text.
      const editor = wasWindow ? deps.editorShows(id) : null;
      deps.applying(id, window);
      try {
        const shown = editor
          ? (editor.applyExternalChanges([{ from: 0, to: editor.getView()!.state.doc.length, insert: text }], {
              lineNumberOffset: start,
            }) ?? text)
          : text;
        const { lineCount: _count, indexingPercent: _percent, ...rest } = fields;
        tabs.updateTab(id, {
          ...rest,
          degraded: true,
          content: shown,
          windowStart: window.start,
          windowEnd: window.end,
          windowOriginal: range.lines,
          windowLastLineShownBytes: range.lastLineShownBytes ?? null,
          reads: readAgain(),
        });
      } finally {
        deps.applying(id, null);
      }
      deps.editor()?.resetHistory(id);
      const view = wasWindow ? (deps.editorShows(id)?.getView() ?? null) : await shownWith(id, text);
      if (view && range.lines.length > 0 && tabs.tab(id)?.windowStart === start) placeCursor(view, start, place);
    } catch (e) {
      notify.showToast("error", `Couldn't reload ${tab.title}: ${errorText(e)}`);
    } finally {
      deps.pausePaging(id, false);
    }
  };
}
