// The host's page interface, as injected at document start. The page never sees the invoke
// key: the injected object adds it to every call itself. Everything here reads the injected
// object at call time, so tests can install a fake one per case.
export interface HostInternals {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (payload: any) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  convertFileSrc(path: string): string;
  metadata: { currentWindow: { label: string } };
}

declare global {
  interface Window {
    __QUORLIX_INTERNALS__?: HostInternals;
  }
}

export function internals(): HostInternals {
  const api = window.__QUORLIX_INTERNALS__;
  if (!api) throw new Error("the Quorlix host bridge is not available");
  return api;
}

/** Calls a command; undefined argument values are left out so the native side sees them as absent. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const sent: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) if (value !== undefined) sent[key] = value;
  try {
    return internals().invoke(cmd, sent) as Promise<T>;
  } catch (e) {
    return Promise.reject(e instanceof Error ? `Error: ${e.message}` : String(e));
  }
}

/** The window's label, or "main" when the host has not told it. */
export function currentWindowLabel(): string {
  return window.__QUORLIX_INTERNALS__?.metadata?.currentWindow?.label ?? "main";
}

/** The asset-scheme URL that lets the page load a local file (images of Markdown documents). */
export function convertFileSrc(path: string): string {
  return internals().convertFileSrc(path);
}

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => void;

/**
 * Subscribes to every event of that name that reaches this window's page. The promise settles
 * with the unsubscribe function once the host confirmed the subscription.
 */
export async function listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<Unlisten> {
  const api = internals();
  const callbackId = api.transformCallback(handler);
  let eventId: number;
  try {
    eventId = (await api.invoke("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: callbackId,
    })) as number;
  } catch (e) {
    api.unregisterCallback(callbackId);
    throw e;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    api.unregisterCallback(callbackId);
    api.invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}

/**
 * Ties a subscription to a component's life: the cleanup undoes it, also when it is confirmed
 * only after the component went away. A subscription that fails is ignored (the page then
 * simply does not receive that event).
 */
export function subscribeFor(subscription: Promise<Unlisten>): () => void {
  let gone = false;
  let unlisten: Unlisten | null = null;
  subscription.then(
    (fn) => {
      if (gone) fn();
      else unlisten = fn;
    },
    (e) => console.warn("[Quorlix] event subscription failed:", e),
  );
  return () => {
    gone = true;
    unlisten?.();
    unlisten = null;
  };
}
