// One page's side of software updates: when to check, the prompt's phase, and the steps from
// an offered release to the restart. Plain state with subscribers (like the notification
// center), so that the logic is testable without React; the App owns one per window.
import {
  onUpdateRestartCancelled,
  subscribeFor,
  updateCheck,
  updateDownload,
  updateInstallAndRestart,
  type DownloadEvent,
  type UpdateCheckResult,
  type UpdateInfo,
} from "../native";
import type { Choice, ToastKind } from "../notify";

export type UpdatePhase =
  | { phase: "idle" }
  | { phase: "available"; update: UpdateInfo }
  | { phase: "downloading"; update: UpdateInfo; downloaded: number; total: number | null }
  | { phase: "restarting"; update: UpdateInfo }
  | { phase: "error"; update: UpdateInfo; message: string };

/** The first automatic check waits for the window to settle; the native side throttles the rest to one a day. */
export const firstAutoCheckDelayMs = 5_000;
export const autoCheckIntervalMs = 3_600_000;

/** What the controller needs of the native side; the real commands unless a test says otherwise. */
export interface UpdateNative {
  check(manual: boolean): Promise<UpdateCheckResult>;
  download(onEvent: (event: DownloadEvent) => void): Promise<void>;
  installAndRestart(): Promise<void>;
}

export interface UpdateControllerDeps {
  showToast(kind: ToastKind, message: string): void;
  askChoice(title: string, body: string, choices: Choice[], cancelLabel?: string): Promise<string>;
  native?: UpdateNative;
}

const realNative: UpdateNative = {
  check: updateCheck,
  download: updateDownload,
  installAndRestart: updateInstallAndRestart,
};

/** A failure as the prompt shows it: a text unchanged, an error's message, anything else as text. */
export function updateErrorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The whole percentage of a download, at most 100; null while the size is unknown. */
export function downloadPercent(downloaded: number, total: number | null): number | null {
  if (total === null || total === 0) return null;
  return Math.min(100, Math.floor((downloaded * 100) / total));
}

export class UpdateController {
  private phase: UpdatePhase = { phase: "idle" };
  private checking = false;
  private autoCheck = false;
  private firstTimer: ReturnType<typeof setTimeout> | null = null;
  private hourly: ReturnType<typeof setInterval> | null = null;
  private readonly subscribers = new Set<() => void>();
  private readonly native: UpdateNative;

  constructor(private readonly deps: UpdateControllerDeps) {
    this.native = deps.native ?? realNative;
  }

  getSnapshot = (): UpdatePhase => this.phase;

  subscribe = (callback: () => void): (() => void) => {
    this.subscribers.add(callback);
    return () => this.subscribers.delete(callback);
  };

  private set(phase: UpdatePhase): void {
    this.phase = phase;
    for (const callback of [...this.subscribers]) callback();
  }

  /**
   * Automatic checks: one 5 s after this turns on, then hourly, until it turns off. Turning it
   * on again starts the cycle over.
   */
  setAutoCheck = (on: boolean): void => {
    if (on === this.autoCheck) return;
    this.autoCheck = on;
    this.stopTimers();
    if (!on) return;
    this.firstTimer = setTimeout(() => {
      this.firstTimer = null;
      void this.check(false);
      this.hourly = setInterval(() => void this.check(false), autoCheckIntervalMs);
    }, firstAutoCheckDelayMs);
  };

  private stopTimers(): void {
    if (this.firstTimer !== null) clearTimeout(this.firstTimer);
    if (this.hourly !== null) clearInterval(this.hourly);
    this.firstTimer = this.hourly = null;
  }

  dispose = (): void => {
    this.autoCheck = false;
    this.stopTimers();
  };

  /** One check at a time, none while downloading or restarting; only a manual one speaks when there is nothing new. */
  check = async (manual: boolean): Promise<void> => {
    if (this.checking) return;
    if (this.phase.phase === "downloading" || this.phase.phase === "restarting") return;
    this.checking = true;
    try {
      const result = await this.native.check(manual);
      const current = this.phase.phase;
      const settled = current === "idle" || current === "available" || current === "error";
      if (result.status === "available") {
        if (settled) this.set({ phase: "available", update: result.update });
      } else if (result.status === "upToDate" && manual) {
        if (settled) this.set({ phase: "idle" });
        this.deps.showToast("info", `You're up to date. Quorlix ${result.currentVersion} is the latest version.`);
      }
    } catch (e) {
      if (manual) this.deps.showToast("error", `Couldn't check for updates: ${updateErrorText(e)}`);
    } finally {
      this.checking = false;
    }
  };

  /** Download, install and restart the update of the prompt. */
  install = async (): Promise<void> => {
    const start = this.phase;
    if (start.phase !== "available" && start.phase !== "error") return;
    const update = start.update;
    this.set({ phase: "downloading", update, downloaded: 0, total: null });
    try {
      await this.native.download((event) => {
        // "finished" moves nothing on: the end of the call does.
        if (event.event !== "progress" || this.phase.phase !== "downloading") return;
        this.set({ phase: "downloading", update: this.phase.update, downloaded: event.downloaded, total: event.total });
      });
    } catch (e) {
      this.set({ phase: "error", update, message: `Couldn't download Quorlix ${update.version}: ${updateErrorText(e)}` });
      return;
    }
    this.set({ phase: "restarting", update });
    try {
      await this.native.installAndRestart();
    } catch (e) {
      this.set({ phase: "error", update, message: `Couldn't install Quorlix ${update.version}: ${updateErrorText(e)}` });
    }
    // On success every window is asked to close; this page stays "restarting" until it goes.
  };

  later = (): void => {
    if (this.phase.phase === "available" || this.phase.phase === "error") this.set({ phase: "idle" });
  };

  showReleaseNotes = async (): Promise<void> => {
    const start = this.phase;
    if (start.phase !== "available" && start.phase !== "error") return;
    const answer = await this.deps.askChoice(
      `What's new in Quorlix ${start.update.version}`,
      start.update.notes ?? "",
      [{ id: "update", label: "Update and Restart", primary: true }],
      "Close",
    );
    if (answer === "update") await this.install();
  };

  /** A window kept its close during the restart: only the page that started it offers the update again. */
  restartCancelled = (installed: boolean): void => {
    if (this.phase.phase !== "restarting") return;
    const { update } = this.phase;
    this.set({ phase: "available", update });
    this.deps.showToast(
      "info",
      installed
        ? `Restart cancelled. Quorlix ${update.version} is installed and starts the next time you open Quorlix.`
        : "Restart cancelled. Choose Update and restart when you're ready.",
    );
  };

  /** Follows update-restart-cancelled for the life of the page; answers the unsubscribe function. */
  followRestartCancelled = (): (() => void) => subscribeFor(onUpdateRestartCancelled((e) => this.restartCancelled(e.installed)));
}
