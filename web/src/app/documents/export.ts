// Exporting the active document as PDF, HTML or PNG: refuse a document whose text is not all
// there, ask for a target file, and hand the text to the native export. Keeps no state: every
// export runs on its own until the native side answers.
import { dialogs, errorText, exportDocument, type ExportRequest } from "../../native";
import { fontStack, type Settings } from "../../settings";
import type { NotificationCenter } from "../../notify";
import type { ExportFormat } from "../actions";
import type { TabDoc } from "../tabs";
import type { TabStore } from "../tabStore";

export const exportFormats: Readonly<Record<ExportFormat, { extension: string; filterName: string }>> = {
  pdf: { extension: "pdf", filterName: "PDF" },
  html: { extension: "html", filterName: "HTML" },
  png: { extension: "png", filterName: "PNG Image" },
};

/** Why a tab can't be exported, or null: its text must be loaded whole. */
export function exportBlockedReason(tab: TabDoc): string | null {
  if (tab.loading) return `${tab.title} is still loading.`;
  if (tab.degraded) return `${tab.title} is too large to export: only part of it is loaded.`;
  if (tab.placeholder !== null) return `${tab.title} couldn't be opened, so there's nothing to export.`;
  return null;
}

/** The file name the save dialog proposes: the title without its last extension, then the format's. */
export function proposedExportName(title: string, extension: string): string {
  const stem = title.replace(/\.[^./\\]+$/, "");
  return `${stem === "" ? "export" : stem}.${extension}`;
}

export interface ExportingDeps {
  tabs: TabStore;
  notify: Pick<NotificationCenter, "showToast">;
  settings(): Settings;
  /** The resized Markdown tables' column widths in percent, one item per table in document order. */
  tableWidths(docId: string): (number[] | null)[];
  /** The page's language tag; undefined when the page has none. */
  locale(): string | undefined;
}

export interface Exporting {
  exportActive(format: ExportFormat): Promise<void>;
}

export function pageLocale(): string | undefined {
  return typeof navigator === "undefined" ? undefined : navigator.language;
}

export function createExporting(deps: ExportingDeps): Exporting {
  const { tabs, notify } = deps;
  const fail = (reason: string): void => void notify.showToast("error", `Export failed: ${reason}`);

  async function exportActive(format: ExportFormat): Promise<void> {
    // The text, title and mode sent are those of the tab active now, whatever happens meanwhile.
    const tab = tabs.activeTab();
    if (!tab) return;
    const reason = exportBlockedReason(tab);
    if (reason) return fail(reason);
    const { extension, filterName } = exportFormats[format];
    let outPath: string | null;
    try {
      outPath = await (await dialogs()).saveFileDialog(proposedExportName(tab.title, extension), [
        { name: filterName, extensions: [extension] },
      ]);
    } catch (e) {
      return fail(errorText(e));
    }
    if (!outPath) return;
    const request: ExportRequest = {
      source: tab.content,
      title: tab.title,
      mode: tab.mode,
      format,
      outPath,
      // Read now, after the dialog: the settings and tables as they are when the export starts.
      codeFont: fontStack(deps.settings().fonts[tab.mode].family, tab.mode),
      locale: deps.locale(),
      tableWidths: tab.mode === "markdown" ? deps.tableWidths(tab.id) : undefined,
      documentPath: tab.path,
    };
    try {
      await exportDocument(request);
    } catch (e) {
      return fail(errorText(e));
    }
    notify.showToast("info", `Exported to ${outPath}`);
  }

  return { exportActive };
}
