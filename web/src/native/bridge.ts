// The host's page interface, as injected at document start. The page never sees the invoke
// key: the injected object adds it to every call itself.
export interface HostInternals {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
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

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return internals().invoke(cmd, args) as Promise<T>;
}
