// Saving documents: one run per tab and target at a time, the questions a refused save asks
// (changed on disk, bytes that did not decode, an encoding that cannot hold the text), Save As,
// and reloading from disk. Every step re-reads the tab by id after an await, so results for tabs
// that were closed or changed meanwhile are dropped.
import { dialogs, errorText, isTooLargeToLoadWhole, readDocument, saveFile, type SaveOptions } from "../../native";
import type { EditorPaneHandle } from "../../editor";
import type { NotificationCenter } from "../../notify";
import { encodingLabel, formatFields, formatSize, saveFormat } from "../format";
import { fileName, saveBlockedReason, type TabDoc } from "../tabs";
import type { TabStore } from "../tabStore";
import { loadWarnings, wholeTextFields } from "./open";

export type SaveErrorKind = "changed-on-disk" | "grown-on-disk" | "lossy-decode" | "encoding-change" | "other";

const saveCodes: [string, SaveErrorKind, string][] = [
  ["CHANGED_ON_DISK:", "changed-on-disk", "the file changed on disk since it was opened"],
  ["GROWN_ON_DISK:", "grown-on-disk", "another program is still writing to the file"],
  ["LOSSY_DECODE:", "lossy-decode", "the file has bytes that aren't valid in its encoding"],
  ["ENCODING_CHANGE:", "encoding-change", "the text can't be saved in the file's encoding"],
];

// A window save refused because another program still writes to the file (it sends no options,
// and so is never answered with a code).
const windowStillWritten = /^\s*(Error:\s*)?Cannot save: another program is still writing to /;

/** What the file holds past the version the tab read, as a refusal of a file still being written says it; null when it does not. */
export function appendedSize(message: string): string | null {
  const said = /\bholds (\d+) bytes more than\b/.exec(message);
  return said ? formatSize(Number(said[1])) : null;
}

/** Reads a save failure's code, after an optional leading "Error:" and white space. */
export function classifySaveError(error: unknown): { kind: SaveErrorKind; message: string } {
  const raw = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  const text = raw.replace(/^\s*(Error:)?\s*/, "");
  for (const [code, kind, fallback] of saveCodes) {
    if (text.startsWith(code)) {
      const rest = text.slice(code.length).trim();
      return { kind, message: rest === "" ? fallback : rest };
    }
  }
  return { kind: "other", message: raw };
}

export interface SavingDeps {
  tabs: TabStore;
  notify: Pick<NotificationCenter, "showToast" | "askChoice">;
  editor(): EditorPaneHandle | null;
  /** Opens a windowed tab's file again, or a whole one grown too large to hold whole, the view kept at the nearest line (paging's). */
  reloadWindow?(id: string): Promise<void>;
}

export interface Saving {
  saveTab(id?: string): Promise<boolean>;
  saveTabAs(id?: string): Promise<boolean>;
  reloadFromDisk(id: string): Promise<void>;
  /** The notice's Reload: with unsaved edits it asks first, with the changed-on-disk question. */
  reloadTab(id: string): Promise<void>;
  /** True while a paged tab's window is being written; paging leaves such a tab alone. */
  savingWindow(id: string): boolean;
}

export function createSaving(deps: SavingDeps): Saving {
  const { tabs, notify } = deps;
  const saves = new Map<string, Promise<boolean>>();
  const windowSaving = new Set<string>();

  async function saveOnce(id: string, path: string, options: SaveOptions): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab) throw new Error("the tab was closed");
    const blocked = saveBlockedReason(tab);
    if (blocked) throw new Error(blocked);
    const pathBefore = tab.path;
    const renaming = pathBefore === null || pathBefore !== path;
    const stillSame = () => {
      const t = tabs.tab(id);
      return t && t.path === pathBefore ? t : null;
    };
    const sent = tab.content;
    // A new path still carries the tab's baseline, so a file read with bytes that did not decode
    // still asks before they are lost; with `overwrite` the old file's stamp is not held against
    // the chosen file, which the save dialog has already asked about replacing.
    const expectedBaseline = !renaming || options.overwrite ? (tab.baseline ?? undefined) : undefined;
    if (!tab.degraded) {
      const reply = await saveFile({ path, content: sent, format: saveFormat(tab), options, expectedBaseline });
      const now = stillSame();
      if (!now) return;
      tabs.updateTab(id, {
        ...formatFields(reply),
        // The file now has one line ending throughout.
        otherLineEndings: null,
        baseline: reply.baseline,
        sizeBytes: reply.sizeBytes,
        dirty: now.content !== sent,
        diskNotice: null,
        ...(renaming ? { path, title: fileName(path) } : {}),
      });
      return;
    }
    if (!tab.path || !tab.windowOriginal) throw new Error("this large file hasn't finished loading yet");
    if (windowSaving.has(id)) throw new Error("a save of this file is already in progress");
    windowSaving.add(id);
    try {
      const start = tab.windowStart;
      const reply = await saveFile({
        path,
        content: sent,
        format: saveFormat(tab),
        window: {
          startLine: start,
          endLine: tab.windowEnd,
          expectedLines: tab.windowOriginal ?? [],
          sourcePath: tab.path !== path ? tab.path : undefined,
          lastLineShownBytes: tab.windowLastLineShownBytes ?? undefined,
        },
        expectedBaseline,
      });
      if (!reply.window) throw new Error("the backend did not report the saved window");
      const now = stillSame();
      if (!now) return;
      tabs.updateTab(id, {
        ...formatFields(reply),
        baseline: reply.baseline,
        sizeBytes: reply.sizeBytes,
        lineCount: reply.window.lineCount,
        indexingPercent: reply.window.indexComplete ? null : 0,
        windowStart: start,
        windowEnd: start + reply.window.regionLines.length,
        windowOriginal: reply.window.regionLines,
        windowLastLineShownBytes: reply.window.lastLineShownBytes ?? null,
        fileGeneration: now.fileGeneration + 1,
        dirty: now.content !== sent,
        diskNotice: null,
        ...(renaming ? { path, title: fileName(path) } : {}),
      });
    } finally {
      windowSaving.delete(id);
    }
  }

  async function saveWithConflicts(id: string, path: string, initial: SaveOptions): Promise<boolean> {
    const options: SaveOptions = { ...initial };
    for (;;) {
      const tab = tabs.tab(id);
      if (!tab) return false;
      try {
        await saveOnce(id, path, options);
        return true;
      } catch (e) {
        const { kind, message } = classifySaveError(e);
        const title = tabs.tab(id)?.title ?? tab.title;
        if (kind === "changed-on-disk" && !options.overwrite) {
          const answer = await askChangedOnDisk(title, true);
          if (answer === "overwrite") {
            options.overwrite = true;
            continue;
          }
          if (answer === "reload") await reloadFromDisk(id);
          return false;
        }
        const grownWindow = kind === "other" && windowStillWritten.test(message);
        if ((kind === "grown-on-disk" && !options.overwrite) || grownWindow) {
          let answer = await askStillWritten(title, appendedSize(message), !grownWindow);
          if (answer === "save-as") {
            const target = await chooseTarget(tabs.tab(id) ?? tab);
            if (!target) return false;
            // Chosen again, the same path is an Overwrite; the run for it is this one.
            if (target !== path) return singleFlight(id, target, { overwrite: true });
            answer = "overwrite";
          }
          if (answer === "overwrite") {
            options.overwrite = true;
            continue;
          }
          if (answer === "reload") await reloadFromDisk(id);
          return false;
        }
        if (kind === "lossy-decode" && !options.acceptLossy) {
          const answer = await notify.askChoice(
            `“${title}” has invalid characters`,
            "Some bytes in this file aren't valid in its encoding (they show as �). Saving will replace them with that character permanently.",
            [{ id: "save", label: "Save Anyway", primary: true, destructive: true }],
          );
          if (answer !== "save") return false;
          options.acceptLossy = true;
          continue;
        }
        if (kind === "encoding-change" && !options.allowEncodingChange) {
          const label = encodingLabel(tabs.tab(id)?.encodingId ?? tab.encodingId);
          const answer = await notify.askChoice(
            `“${title}” can't be saved as ${label}`,
            `${message} Save it as UTF-8 instead? Programs that expect ${label} may then show its accented letters incorrectly.`,
            [{ id: "utf8", label: "Save as UTF-8", primary: true }],
          );
          if (answer !== "utf8") return false;
          options.allowEncodingChange = true;
          continue;
        }
        notify.showToast("error", `Save failed: ${message}`);
        return false;
      }
    }
  }

  // A windowed save splices the window in at its lines, which another version of the file does not
  // have: only a whole document can overwrite that version.
  function askChangedOnDisk(title: string, canOverwrite: boolean): Promise<string> {
    return notify.askChoice(
      `“${title}” changed on disk`,
      "This file was modified (by another program, or saved from another Quorlix window) after this tab read it. Overwrite it with your version, or reload the version on disk? Reloading discards your unsaved changes in this tab.",
      [
        { id: "reload", label: "Reload from Disk", destructive: true },
        ...(canOverwrite ? [{ id: "overwrite", label: "Overwrite", primary: true }] : []),
      ],
      "Cancel",
    );
  }

  // Replacing a file that another program still writes to leaves that program writing into the
  // old file, deleted: the way to keep the edits without cutting the log off is another file. What
  // the file holds past the tab's version, which the tab never showed, Overwrite would drop too.
  // A window is saved in place into the version it read, which it cannot overwrite: Save As only.
  function askStillWritten(title: string, appended: string | null, canOverwrite: boolean): Promise<string> {
    const grown = appended
      ? `it holds ${appended} more than this tab has read, which ${canOverwrite ? "Overwrite" : "saving over it"} would drop, and the lines that program goes on writing would be cut off from it.`
      : "it has grown since this tab read it. Saving over it now would replace the file, and the lines that program goes on writing would be cut off from it.";
    const choices = canOverwrite
      ? "Save As keeps your edits in another file; Reload from Disk discards your unsaved changes in this tab."
      : "Your edits are still in the editor: Save As keeps them in another file.";
    return notify.askChoice(
      `“${title}” is still being written`,
      `Another program is still writing to this file: ${grown} ${choices}`,
      [
        { id: "save-as", label: "Save As…", primary: true },
        ...(canOverwrite
          ? [
              { id: "reload", label: "Reload from Disk", destructive: true },
              { id: "overwrite", label: "Overwrite", destructive: true },
            ]
          : []),
      ],
      "Cancel",
    );
  }

  /** The save dialog at the tab's path (its title when untitled); null when cancelled or failed. */
  async function chooseTarget(tab: TabDoc): Promise<string | null> {
    try {
      return await (await dialogs()).saveFileDialog(tab.path ?? tab.title, []);
    } catch (e) {
      notify.showToast("error", `Save failed: ${errorText(e)}`);
      return null;
    }
  }

  function singleFlight(id: string, path: string, options: SaveOptions): Promise<boolean> {
    const key = JSON.stringify([id, path]);
    const running = saves.get(key);
    if (running) return running;
    const run = saveWithConflicts(id, path, options).finally(() => saves.delete(key));
    saves.set(key, run);
    return run;
  }

  function blocked(tab: TabDoc): boolean {
    const reason = saveBlockedReason(tab);
    if (reason) notify.showToast("error", reason);
    return reason !== null;
  }

  async function saveTabAs(id = tabs.activeTab()?.id): Promise<boolean> {
    const tab = id ? tabs.tab(id) : undefined;
    if (!tab || blocked(tab)) return false;
    const target = await chooseTarget(tab);
    if (!target) return false;
    return singleFlight(tab.id, target, { overwrite: true });
  }

  async function saveTab(id = tabs.activeTab()?.id): Promise<boolean> {
    const tab = id ? tabs.tab(id) : undefined;
    if (!tab || blocked(tab)) return false;
    if (!tab.path) return saveTabAs(tab.id);
    return singleFlight(tab.id, tab.path, {});
  }

  async function reloadFromDisk(id: string): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab?.path) return;
    if (tab.degraded) {
      await deps.reloadWindow?.(id);
      return;
    }
    const path = tab.path;
    try {
      const doc = await readDocument(path);
      const now = tabs.tab(id);
      if (!now || now.path !== path) return;
      tabs.updateTab(id, { ...wholeTextFields(doc), dirty: false, diskNotice: null, reads: now.reads + 1 });
      deps.editor()?.resetHistory(id);
      loadWarnings(notify, fileName(path), doc);
    } catch (e) {
      // Grown past the whole-load limit: opened as a window, as opening its path does.
      if (isTooLargeToLoadWhole(e) && deps.reloadWindow) await deps.reloadWindow(id);
      else notify.showToast("error", `Couldn't reload ${tab.title}: ${errorText(e)}`);
    }
  }

  async function reloadTab(id: string): Promise<void> {
    const tab = tabs.tab(id);
    if (!tab?.path) return;
    if (tab.dirty) {
      const answer = await askChangedOnDisk(tab.title, !tab.degraded);
      if (answer === "overwrite") {
        if (await singleFlight(id, tab.path, { overwrite: true })) tabs.updateTab(id, { diskNotice: null });
        return;
      }
      if (answer !== "reload") return;
    }
    await reloadFromDisk(id);
  }

  return { saveTab, saveTabAs, reloadFromDisk, reloadTab, savingWindow: (id) => windowSaving.has(id) };
}
