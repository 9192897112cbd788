import { describe, expect, it } from "vitest";
import { bridge, flush, installBridge } from "../../testing/fakeBridge";
import { NotificationCenter } from "../../notify";
import { defaultSettings, fontStack, type Settings } from "../../settings";
import { TabStore } from "../tabStore";
import type { TabDoc } from "../tabs";
import { createExporting, exportBlockedReason, proposedExportName } from "./export";

installBridge();

function setup(tab: Partial<TabDoc> = {}, options: { settings?: Settings; widths?: (number[] | null)[]; locale?: string } = {}) {
  const tabs = new TabStore(() => ({ wrapDefault: true, rulerDefault: false }));
  tabs.updateActiveTab({ title: "notes.md", mode: "markdown", content: "# Notes\n", ...tab });
  const notify = new NotificationCenter();
  const widthsAsked: string[] = [];
  const exporting = createExporting({
    tabs,
    notify,
    settings: () => options.settings ?? defaultSettings(),
    tableWidths: (id) => {
      widthsAsked.push(id);
      return options.widths ?? [];
    },
    locale: () => ("locale" in options ? options.locale : "en-US"),
  });
  const toasts = () => notify.getSnapshot().toasts.map((t) => [t.kind, t.message]);
  return { tabs, notify, exporting, toasts, widthsAsked };
}

describe("the proposed file name", () => {
  it.each([
    ["notes.md", "pdf", "notes.pdf"],
    ["archive.tar.gz", "html", "archive.tar.html"],
    ["Untitled", "png", "Untitled.png"],
    [".bashrc", "pdf", "export.pdf"],
    ["name.", "pdf", "name..pdf"],
    ["a.b\\c", "html", "a.b\\c.html"],
    ["report.final.PDF", "pdf", "report.final.pdf"],
  ])("%s as %s proposes %s", (title, extension, name) => {
    expect(proposedExportName(title, extension)).toBe(name);
  });
});

describe("exporting from the page", () => {
  it("asks for a path with the format's filter, sends the document and says where it went", async () => {
    const { exporting, toasts, tabs } = setup({ content: "# Notes\n\nunsaved text" });
    bridge.on("plugin:dialog|save", () => "/home/u/notes.pdf");
    bridge.on("export_document", () => null);
    await exporting.exportActive("pdf");
    expect(bridge.callsOf("plugin:dialog|save")).toEqual([
      { options: { defaultPath: "notes.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] } },
    ]);
    expect(bridge.callsOf("export_document")).toEqual([
      {
        source: "# Notes\n\nunsaved text",
        title: "notes.md",
        mode: "markdown",
        format: "pdf",
        outPath: "/home/u/notes.pdf",
        codeFont: fontStack(defaultSettings().fonts.markdown.family, "markdown"),
        locale: "en-US",
        tableWidths: [],
        documentPath: null,
      },
    ]);
    expect(toasts()).toEqual([["info", "Exported to /home/u/notes.pdf"]]);
    expect(tabs.activeTab()!.dirty).toBe(false);
  });

  it("a saved document sends its path, so its relative images resolve against its folder", async () => {
    const { exporting } = setup({ path: "/home/u/my docs/notes.md", content: "![a](img/a.png)" });
    bridge.on("plugin:dialog|save", () => "/home/u/notes.png");
    bridge.on("export_document", () => null);
    await exporting.exportActive("png");
    expect(bridge.callsOf("export_document")[0].documentPath).toBe("/home/u/my docs/notes.md");
  });

  it.each([
    ["html", "HTML", "notes.html"],
    ["png", "PNG Image", "notes.png"],
  ] as const)("%s: the dialog's filter and name", async (format, filterName, name) => {
    const { exporting } = setup();
    bridge.on("plugin:dialog|save", () => null);
    await exporting.exportActive(format);
    expect(bridge.callsOf("plugin:dialog|save")[0]).toEqual({
      options: { defaultPath: name, filters: [{ name: filterName, extensions: [format] }] },
    });
  });

  it("a code or plain-text document sends its own font stack and no table widths", async () => {
    const settings = defaultSettings();
    settings.fonts.code.family = "Fira Code";
    for (const mode of ["code", "plaintext"] as const) {
      bridge.calls.length = 0;
      const { exporting, widthsAsked } = setup({ mode, title: "main.rs" }, { settings });
      bridge.on("plugin:dialog|save", () => "/tmp/main.html");
      bridge.on("export_document", () => null);
      await exporting.exportActive("html");
      const sent = bridge.callsOf("export_document")[0];
      expect(sent.codeFont).toBe(fontStack(settings.fonts[mode].family, mode));
      expect("tableWidths" in sent).toBe(false);
      expect(widthsAsked).toEqual([]);
    }
  });

  it("a Markdown document sends the widths of its resized tables; no navigator, no locale", async () => {
    const { exporting, tabs, widthsAsked } = setup({}, { widths: [null, [25, 75]], locale: undefined });
    bridge.on("plugin:dialog|save", () => "/tmp/n.html");
    bridge.on("export_document", () => null);
    await exporting.exportActive("html");
    const sent = bridge.callsOf("export_document")[0];
    expect(sent.tableWidths).toEqual([null, [25, 75]]);
    expect("locale" in sent).toBe(false);
    expect(widthsAsked).toEqual([tabs.activeId]);
  });

  it.each([
    [{ loading: true }, "Export failed: notes.md is still loading."],
    [{ degraded: true }, "Export failed: notes.md is too large to export: only part of it is loaded."],
    [{ placeholder: "not-found" }, "Export failed: notes.md couldn't be opened, so there's nothing to export."],
    [{ loading: true, degraded: true }, "Export failed: notes.md is still loading."],
  ] as [Partial<TabDoc>, string][])("refuses %o before any dialog", async (state, message) => {
    const { exporting, toasts } = setup(state);
    await exporting.exportActive("pdf");
    expect(toasts()).toEqual([["error", message]]);
    expect(bridge.calls.filter((c) => c.cmd !== "plugin:event|listen")).toEqual([]);
  });

  it("a cancelled dialog shows nothing and exports nothing", async () => {
    const { exporting, toasts } = setup();
    bridge.on("plugin:dialog|save", () => null);
    await exporting.exportActive("png");
    await flush();
    expect(toasts()).toEqual([]);
    expect(bridge.callsOf("export_document")).toEqual([]);
  });

  it("the native error text follows the lead-in", async () => {
    const { exporting, toasts } = setup();
    bridge.on("plugin:dialog|save", () => "/tmp/x.png");
    bridge.on("export_document", () => {
      throw "the document is too long for a single image (20000 px tall; the limit is 16384 px). Export it as PDF instead";
    });
    await exporting.exportActive("png");
    expect(toasts()).toEqual([
      ["error", "Export failed: the document is too long for a single image (20000 px tall; the limit is 16384 px). Export it as PDF instead"],
    ]);
  });

  it("a dialog that fails is reported the same way", async () => {
    const { exporting, toasts } = setup();
    bridge.on("plugin:dialog|save", () => {
      throw "plugin:dialog|save not allowed on window main";
    });
    await exporting.exportActive("pdf");
    expect(toasts()).toEqual([["error", "Export failed: plugin:dialog|save not allowed on window main"]]);
    expect(bridge.callsOf("export_document")).toEqual([]);
  });

  it("the tab active when the export began is the one sent, even if another is active by the answer", async () => {
    const { exporting, tabs } = setup({ title: "first.md", content: "first" });
    let answer!: (path: string) => void;
    bridge.on("plugin:dialog|save", () => new Promise<string>((resolve) => (answer = resolve)));
    bridge.on("export_document", () => null);
    const running = exporting.exportActive("html");
    await flush();
    tabs.newTab();
    tabs.updateActiveTab({ title: "second.md", content: "second" });
    answer("/tmp/first.html");
    await running;
    expect(bridge.callsOf("export_document")[0]).toMatchObject({ title: "first.md", source: "first" });
  });

  it("an untitled Markdown document can be exported", async () => {
    const { exporting, toasts } = setup({ title: "Untitled", content: "# draft", dirty: true });
    bridge.on("plugin:dialog|save", () => "/tmp/Untitled.pdf");
    bridge.on("export_document", () => null);
    await exporting.exportActive("pdf");
    expect(bridge.callsOf("plugin:dialog|save")[0]).toMatchObject({ options: { defaultPath: "Untitled.pdf" } });
    expect(toasts()).toEqual([["info", "Exported to /tmp/Untitled.pdf"]]);
  });
});

describe("exportBlockedReason", () => {
  it("is null for a whole document", () => {
    const { tabs } = setup();
    expect(exportBlockedReason(tabs.activeTab()!)).toBeNull();
  });
});
