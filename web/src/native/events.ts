// One subscription per native event. Each handler receives the payload alone; each function
// answers the unsubscribe function once the host confirmed the subscription.
import { listen, type Unlisten } from "./bridge";
import type { FileChanged, IndexComplete, IndexProgress, OpenItem } from "./types";

function subscribe<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return listen<T>(event, (e) => handler(e.payload));
}

export function onLineIndexProgress(handler: (payload: IndexProgress) => void): Promise<Unlisten> {
  return subscribe("line-index-progress", handler);
}

export function onLineIndexComplete(handler: (payload: IndexComplete) => void): Promise<Unlisten> {
  return subscribe("line-index-complete", handler);
}

export function onFileChanged(handler: (payload: FileChanged) => void): Promise<Unlisten> {
  return subscribe("file-changed", handler);
}

export function onMenuAction(handler: (action: string) => void): Promise<Unlisten> {
  return subscribe("menu-action", handler);
}

export function onUpdateRestartCancelled(handler: (payload: { installed: boolean }) => void): Promise<Unlisten> {
  return subscribe("update-restart-cancelled", handler);
}

export function onOpenFiles(handler: (items: OpenItem[]) => void): Promise<Unlisten> {
  return subscribe("open-files", handler);
}
