import { afterEach, describe, expect, it } from "vitest";
import { EditorView } from "@codemirror/view";
import { bridge, createAppBridge, flush, installBridge } from "../../testing/fakeBridge";
import { act, render, type Rendered } from "../../testing/render";
import { SettingsStore } from "../../settings";
import { App } from "../../app/App";
import { openReply, readReply } from "../../app/documents/fixture";
import { setTableWidths } from ".";

let rendered: Rendered | null = null;

installBridge(createAppBridge);
afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

// The save dialog's module loads on first use, which takes a while on a busy machine.
async function exportsSent(count: number): Promise<Record<string, unknown>[]> {
  for (let i = 0; i < 200 && bridge.callsOf("export_document").length < count; i++) await act(() => flush());
  return bridge.callsOf("export_document");
}

describe("column widths reach the export", () => {
  it("a Markdown document whose second table was resized exports null and its percentages", async () => {
    const text = "| a |\n|---|\n| 1 |\n\n| x | y |\n|---|---|\n| 1 | 2 |\n";
    bridge.on("open_file", ({ path }) => openReply(path as string, text.length, { mode: "markdown", language: "Markdown" }));
    bridge.on("read_document", () => readReply(text));
    bridge.on("plugin:dialog|save", () => "/tmp/t.html");
    bridge.on("export_document", () => null);
    rendered = render(<App settings={new SettingsStore(null)} />);
    await act(() => flush());
    await act(() => bridge.emit("open-files", [{ kind: "file", path: "/d/t.md" }]));
    await act(() => flush());
    const view = EditorView.findFromDOM(document.querySelector(".cm-editor") as HTMLElement)!;
    expect(view.state.doc.toString()).toBe(text);

    await act(() => bridge.emit("menu-action", "export-html"));
    expect((await exportsSent(1))[0]).toMatchObject({ mode: "markdown", tableWidths: [] });

    await act(async () => view.dispatch({ effects: setTableWidths.of({ from: text.indexOf("| x"), widths: [100, 200] }) }));
    await act(() => bridge.emit("menu-action", "export-html"));
    expect((await exportsSent(2))[1]).toMatchObject({ tableWidths: [null, [33.33, 66.67]] });
  });
});
