// A window's toasts and questions. Plain state with subscribers, so the logic is testable
// without React; the App owns one instance and its components draw from it.

export type ToastKind = "info" | "error";

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
}

export interface Choice {
  id: string;
  label: string;
  primary?: boolean;
  destructive?: boolean;
}

export interface ChoiceRequest {
  id: number;
  title: string;
  body: string;
  choices: Choice[];
  cancelLabel?: string;
  settle: (answer: string) => void;
}

export type UnsavedAnswer = "save" | "discard" | "cancel";

export interface UnsavedQuestion {
  id: number;
  title: string;
  settle: (answer: UnsavedAnswer) => void;
}

/** At most this many toasts are shown; a new one pushes the oldest out, whatever its kind. */
export const maxToasts = 4;
export const infoDurationMs = 4000;

export interface NotificationSnapshot {
  toasts: readonly Toast[];
  choices: readonly ChoiceRequest[];
  unsaved: UnsavedQuestion | null;
}

export class NotificationCenter {
  private snapshot: NotificationSnapshot = { toasts: [], choices: [], unsaved: null };
  private readonly subscribers = new Set<() => void>();
  private nextToastId = 1;
  private nextChoiceId = 1;
  private nextUnsavedId = 1;

  getSnapshot = (): NotificationSnapshot => this.snapshot;

  subscribe = (callback: () => void): (() => void) => {
    this.subscribers.add(callback);
    return () => this.subscribers.delete(callback);
  };

  private update(change: Partial<NotificationSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    for (const callback of [...this.subscribers]) callback();
  }

  showToast = (kind: ToastKind, message: string): number => {
    const id = this.nextToastId++;
    this.update({ toasts: [...this.snapshot.toasts, { id, kind, message }].slice(-maxToasts) });
    return id;
  };

  dismissToast = (id: number): void => {
    if (!this.snapshot.toasts.some((t) => t.id === id)) return;
    this.update({ toasts: this.snapshot.toasts.filter((t) => t.id !== id) });
  };

  askChoice = (title: string, body: string, choices: Choice[], cancelLabel?: string): Promise<string> =>
    new Promise((resolve) => {
      const request: ChoiceRequest = { id: this.nextChoiceId++, title, body, choices, cancelLabel, settle: resolve };
      this.update({ choices: [...this.snapshot.choices, request] });
    });

  /** The request leaves the queue first, then its caller gets the answer. */
  answerChoice = (id: number, answer: string): void => {
    const request = this.snapshot.choices.find((r) => r.id === id);
    if (!request) return;
    this.update({ choices: this.snapshot.choices.filter((r) => r.id !== id) });
    request.settle(answer);
  };

  /**
   * One slot. A second question takes the place of the first, whose caller is answered
   * "cancel" so that it is never left waiting.
   */
  askUnsavedChanges = (title: string): Promise<UnsavedAnswer> =>
    new Promise((resolve) => {
      const displaced = this.snapshot.unsaved;
      this.update({ unsaved: { id: this.nextUnsavedId++, title, settle: resolve } });
      displaced?.settle("cancel");
    });

  answerUnsaved = (id: number, answer: UnsavedAnswer): void => {
    const question = this.snapshot.unsaved;
    if (!question || question.id !== id) return;
    this.update({ unsaved: null });
    question.settle(answer);
  };
}
