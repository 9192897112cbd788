// The toolbar and the formatting keys in the App: what reaches the editor, and when nothing does.
import { afterEach, describe, expect, it } from "vitest";
import { EditorView } from "@codemirror/view";
import { undo, undoDepth } from "@codemirror/commands";
import { bridge, createAppBridge, flush, installBridge } from "../testing/fakeBridge";
import { act, render, type Rendered } from "../testing/render";
import { SettingsStore } from "../settings";
import { App } from "./App";

let rendered: Rendered | null = null;

installBridge(createAppBridge);
afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

async function mount() {
  rendered = render(<App settings={new SettingsStore(null)} />);
  await act(() => flush());
  const q = (sel: string) => rendered!.container.querySelector(sel) as HTMLElement | null;
  const view = () => EditorView.findFromDOM(q(".cm-editor")!)!;
  const emit = (event: string, payload: unknown) => act(() => bridge.emit(event, payload));
  const button = (label: string) => q(`.quorlix-toolbar button[aria-label="${label}"]`);
  const press = async (code: string, mods: { ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean } = { ctrlKey: true }) => {
    const event = new KeyboardEvent("keydown", { code, bubbles: true, cancelable: true, ...mods });
    await act(async () => view().contentDOM.dispatchEvent(event));
    return event.defaultPrevented;
  };
  const setText = (text: string, anchor: number, head = anchor) =>
    act(async () => view().dispatch({ changes: { from: 0, to: view().state.doc.length, insert: text }, selection: { anchor, head } }));
  return { q, view, emit, button, press, setText };
}

describe("formatting in the App", () => {
  it("the toolbar shows for Markdown documents and its buttons format the text as one undo step", async () => {
    const { q, view, emit, button, setText } = await mount();
    expect(q(".quorlix-toolbar")).toBeNull();
    await emit("menu-action", "toggle-mode");
    expect(q(".quorlix-toolbar")).not.toBeNull();
    await setText("make this bold", 5, 9);
    await act(async () => button("Bold")!.click());
    expect(view().state.doc.toString()).toBe("make **this** bold");
    expect(view().state.sliceDoc(view().state.selection.main.from, view().state.selection.main.to)).toBe("this");
    expect(view().hasFocus).toBe(true);
    expect(q(".quorlix-tab-dirty")).not.toBeNull();
    const depth = undoDepth(view().state);
    await act(async () => button("Heading 2")!.click());
    expect(view().state.doc.toString()).toBe("## make **this** bold");
    await act(async () => void undo(view()));
    expect(view().state.doc.toString()).toBe("make **this** bold");
    expect(undoDepth(view().state)).toBe(depth);
  });

  it("the find button shows and hides the find panel", async () => {
    const { q, emit, button } = await mount();
    await emit("menu-action", "toggle-mode");
    await act(async () => button("Find and replace")!.click());
    expect(q(".cm-search")).not.toBeNull();
    expect(button("Find and replace")!.getAttribute("aria-pressed")).toBe("true");
    await act(async () => button("Find and replace")!.click());
    expect(q(".cm-search")).toBeNull();
  });

  it("the toggles switch word wrap, the column guide and preview of the active tab", async () => {
    const { q, emit, button } = await mount();
    await emit("menu-action", "toggle-mode");
    await act(async () => button("Word wrap")!.click());
    expect(button("Word wrap")!.getAttribute("aria-pressed")).toBe("false");
    await act(async () => button("Column guide at 60")!.click());
    expect(button("Column guide at 60")!.getAttribute("aria-pressed")).toBe("true");
    expect(q(".cm-column-ruler")).not.toBeNull();
    await act(async () => button("Preview (read-only, fully rendered)")!.click());
    expect(button("Exit Preview, back to editing")!.getAttribute("aria-pressed")).toBe("true");
    expect(button("Bold")).toBeNull();
    expect(q(".cm-content")!.getAttribute("contenteditable")).toBe("false");
  });

  it("formatting keys act only in an editable Markdown document with the editor focused", async () => {
    const { view, emit, press, setText } = await mount();
    await setText("word", 0, 4);
    await act(async () => view().focus());
    // Plain text: the key goes on to the editor untouched.
    expect(await press("KeyB")).toBe(false);
    expect(view().state.doc.toString()).toBe("word");

    await emit("menu-action", "toggle-mode");
    await setText("word", 0, 4);
    await act(async () => view().focus());
    expect(await press("KeyB")).toBe(true);
    expect(view().state.doc.toString()).toBe("**word**");
    expect(await press("Digit8", { ctrlKey: true, shiftKey: true })).toBe(true);
    expect(view().state.doc.toString()).toBe("- **word**");
    expect(await press("Digit1", { ctrlKey: true, altKey: true })).toBe(true);
    expect(view().state.doc.toString()).toBe("# - **word**");

    // Without the focus the key is left alone.
    await act(async () => view().contentDOM.blur());
    expect(await press("KeyI")).toBe(false);
    expect(view().state.doc.toString()).toBe("# - **word**");

    // Preview: neither the key nor the menu action changes anything.
    await emit("menu-action", "toggle-preview");
    await act(async () => view().focus());
    expect(await press("KeyB")).toBe(false);
    await emit("menu-action", "italic");
    expect(view().state.doc.toString()).toBe("# - **word**");
  });
});
