// The whole page rendered over the fake host, with the gestures its tests make: events from the
// host, keys to the editor, clicks. Each test file unmounts it after each test (`afterEach(unmountApp)`).
import { expect } from "vitest";
import type { EditorView } from "@codemirror/view";
import { bridge, flush } from "./fakeBridge";
import { act, render, type Rendered } from "./render";
import { SettingsStore } from "../settings";
import { App } from "../app/App";

let rendered: Rendered | null = null;

export function unmountApp(): void {
  rendered?.unmount();
  rendered = null;
}

export async function mountApp() {
  rendered = render(<App settings={new SettingsStore(null)} />);
  await act(() => flush());
  const q = (sel: string) => rendered!.container.querySelector(sel) as HTMLElement | null;
  const qa = (sel: string) => [...rendered!.container.querySelectorAll(sel)] as HTMLElement[];
  const emit = (event: string, payload: unknown) => act(() => bridge.emit(event, payload));
  const { EditorView } = await import("@codemirror/view");
  const view = () => EditorView.findFromDOM(document.querySelector(".cm-editor") as HTMLElement) as EditorView;
  const status = () => qa(".quorlix-status-item").map((e) => e.textContent);
  const settle = () => act(() => flush(20));
  const key = async (keyName: string, ctrl = true) => {
    await act(async () => {
      view().contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: keyName, ctrlKey: ctrl, bubbles: true, cancelable: true }));
    });
    await settle();
  };
  const click = async (el: HTMLElement | null | undefined) => {
    expect(el).toBeTruthy();
    await act(async () => el!.click());
    await settle();
  };
  const button = (label: string) => qa("button").find((b) => b.textContent === label);
  return { q, qa, emit, view, status, settle, key, click, button };
}
