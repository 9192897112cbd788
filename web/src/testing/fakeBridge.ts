// A stand-in for the host's injected page interface: records every call, answers commands
// from per-command handlers, and can emit events to the page's listeners.
import { beforeEach } from "vitest";
import type { HostInternals } from "../native/bridge";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeBridge extends HostInternals {
  calls: RecordedCall[];
  callbacks: Map<number, (payload: any) => void>;
  /** Answers `cmd` with the handler's value; a thrown value (or rejected promise) becomes the failure. */
  on(cmd: string, handler: Handler): void;
  /** Sends an event to every page listener of that name. */
  emit(event: string, payload: unknown): Promise<void>;
  callsOf(cmd: string): Record<string, unknown>[];
  install(): FakeBridge;
}

export function createFakeBridge(label = "main"): FakeBridge {
  const handlers = new Map<string, Handler>();
  const callbacks = new Map<number, (payload: any) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  let nextCallback = 1;
  let nextEventId = 1;
  const calls: RecordedCall[] = [];

  const fake: FakeBridge = {
    calls,
    callbacks,
    metadata: { currentWindow: { label } },
    async invoke(cmd, args = {}) {
      // Like the host: the arguments travel as JSON.
      const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
      calls.push({ cmd, args: sent });
      if (cmd === "plugin:event|listen") {
        const id = nextEventId++;
        listeners.set(id, { event: sent.event as string, handler: sent.handler as number });
        return id;
      }
      if (cmd === "plugin:event|unlisten") {
        listeners.delete(sent.eventId as number);
        return null;
      }
      const handler = handlers.get(cmd);
      if (!handler) {
        if (cmd.startsWith("plugin:")) return null;
        throw `${cmd} is not implemented yet`;
      }
      return await handler(sent);
    },
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    convertFileSrc(path) {
      return `asset://localhost/${encodeURIComponent(path)}`;
    },
    on(cmd, handler) {
      handlers.set(cmd, handler);
    },
    async emit(event, payload) {
      for (const [id, l] of [...listeners]) {
        if (l.event !== event) continue;
        callbacks.get(l.handler)?.({ event, id, payload });
      }
      await flush();
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    install() {
      window.__QUORLIX_INTERNALS__ = fake;
      return fake;
    },
  };
  return fake;
}

/** Lets pending promise callbacks run. */
export async function flush(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}

/** A bridge for starting the whole App: an empty session, no files waiting to open. */
export function createAppBridge(label = "main"): FakeBridge {
  const fake = createFakeBridge(label);
  fake.on("load_session", () => ({ windows: [] }));
  fake.on("take_pending_open_files", () => []);
  fake.on("report_window_state", () => null);
  return fake;
}

/** The fake host of the running test; `installBridge` makes a fresh one for each. */
export let bridge: FakeBridge;

/** Gives each test of the file (or of the describe block it is called in) a fresh fake host from
 *  `make`, a bare one by default, and takes it away after the test. */
export function installBridge(make: () => FakeBridge = () => createFakeBridge()): void {
  beforeEach(() => {
    bridge = make().install();
    // A cleanup returned here runs after every afterEach hook, so what the test mounted is
    // unmounted while its host is still there.
    return () => {
      delete window.__QUORLIX_INTERNALS__;
    };
  });
}
