// The current window: loaded on first use by the main script (see ./host.ts).
import { invoke, listen, type Unlisten } from "./bridge";

export function closeWindow(): Promise<void> {
  return invoke("plugin:window|close");
}

export function destroyWindow(): Promise<void> {
  return invoke("plugin:window|destroy");
}

export interface CloseRequestEvent {
  preventDefault(): void;
  isPreventDefault(): boolean;
}

/**
 * The handler runs for every close request of this window; the window is destroyed after it
 * unless it prevented that. While the page listens, the host keeps the window open until then.
 */
export function onCloseRequested(handler: (event: CloseRequestEvent) => void | Promise<void>): Promise<Unlisten> {
  return listen("quorlix://close-requested", async () => {
    let prevented = false;
    const event: CloseRequestEvent = {
      preventDefault: () => {
        prevented = true;
      },
      isPreventDefault: () => prevented,
    };
    try {
      await handler(event);
    } catch (e) {
      console.error("[Quorlix] close request handler failed:", e);
    }
    if (!prevented) await destroyWindow();
  });
}

interface DragDropPayload {
  type: "enter" | "over" | "drop" | "leave";
  paths?: string[];
}

/** Calls the handler with the dropped paths of each drop; enter, over and leave are ignored. */
export function onDragDrop(handler: (paths: string[]) => void): Promise<Unlisten> {
  return listen<DragDropPayload>("quorlix://drag-drop", (e) => {
    if (e.payload?.type === "drop") handler(e.payload.paths ?? []);
  });
}
