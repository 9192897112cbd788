// Changing the user's key bindings: taking a binding for an action (from another action if
// need be), removing one, resetting, and the recorder that captures a key press for it.
import { actionById } from "./actions";
import {
  bindingFromEvent,
  bindingLabel,
  detectPlatform,
  effectiveBindings,
  isBindingAllowed,
  sendMenuAccelerators,
  type EffectiveBindings,
  type Platform,
} from "./bindings";
import { reservedShortcuts } from "./reserved";

/** The part of the settings store that the binding operations read and write. */
export interface BindingsStore {
  getSettings(): { keybindings: Record<string, string[]> };
  setBindings(id: string, list: string[] | null): void;
  resetAllBindings(): void;
}

/** The action being recorded and the position in its effective list to replace (null: add). */
export interface RecordingTarget {
  action: string;
  index: number | null;
}

export const shortcutMessages = {
  reserved: (shortcut: string, name: string) => `${shortcut} is reserved for ${name}.`,
  needsModifier: (shortcut: string) => `${shortcut} needs a modifier key (⌘/Ctrl, ⌥/Alt or ⌃).`,
  assigned: (shortcut: string, action: string) => `${shortcut} assigned to ${action}.`,
  assignedTaken: (shortcut: string, action: string, other: string) =>
    `${shortcut} assigned to ${action} (removed from ${other}).`,
  removed: (shortcut: string, action: string) => `${shortcut} removed from ${action}.`,
  allReset: "All shortcuts reset to defaults.",
  recording: (action: string) => `Press the new shortcut for ${action} — Esc to cancel.`,
  idle: "Click a shortcut to change it, + to add another, × to remove.",
} as const;

// One flag for the whole page: while it is set, the App's key handler leaves keys alone and
// nobody gives the native menu its accelerators back.
let recordingFlag = false;

export function setShortcutRecording(on: boolean): void {
  recordingFlag = on;
}

export function isShortcutRecording(): boolean {
  return recordingFlag;
}

function labelOf(id: string): string {
  return actionById(id)?.label ?? id;
}

/** Gives `binding` to the target, taking it from every other action; answers the message to show. */
export function assignBinding(
  target: RecordingTarget,
  binding: string,
  store: BindingsStore,
  platform: Platform = detectPlatform(),
): string {
  const effective = effectiveBindings(store.getSettings(), platform);
  let takenFrom: string | null = null;
  for (const [id, list] of Object.entries(effective)) {
    if (id === target.action || !list.includes(binding)) continue;
    store.setBindings(
      id,
      list.filter((b) => b !== binding),
    );
    takenFrom = id;
  }
  const next = [...(effective[target.action] ?? [])];
  if (target.index !== null && target.index < next.length) next[target.index] = binding;
  else next.push(binding);
  store.setBindings(target.action, [...new Set(next)]);
  const shortcut = bindingLabel(binding, platform);
  const action = labelOf(target.action);
  return takenFrom === null
    ? shortcutMessages.assigned(shortcut, action)
    : shortcutMessages.assignedTaken(shortcut, action, labelOf(takenFrom));
}

export function removeBinding(id: string, binding: string, store: BindingsStore, platform: Platform = detectPlatform()): string {
  const list = effectiveBindings(store.getSettings(), platform)[id] ?? [];
  store.setBindings(
    id,
    list.filter((b) => b !== binding),
  );
  return shortcutMessages.removed(bindingLabel(binding, platform), labelOf(id));
}

export function resetBindings(id: string, store: BindingsStore): void {
  store.setBindings(id, null);
}

export function resetAllShortcuts(store: BindingsStore): string {
  store.resetAllBindings();
  return shortcutMessages.allReset;
}

/** What one key press means to a recording. */
export type RecordedKey =
  | { kind: "cancel" }
  | { kind: "wait" }
  | { kind: "refuse"; message: string }
  | { kind: "accept"; binding: string };

/** Why a binding can't be given to an action: the system keeps it, or it lacks a modifier. */
export type BindingRefusal = { kind: "reserved"; name: string } | { kind: "needsModifier" };

/** The recorder's rule for a canonical binding, also applied to bindings read from storage. */
export function bindingRefusal(binding: string, platform: Platform = detectPlatform()): BindingRefusal | null {
  const reserved = reservedShortcuts(platform).get(binding);
  if (reserved !== undefined) return { kind: "reserved", name: reserved };
  if (!isBindingAllowed(binding, platform)) return { kind: "needsModifier" };
  return null;
}

type KeyFields = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">;

export function judgeRecordedKey(event: KeyFields, platform: Platform = detectPlatform()): RecordedKey {
  const anyModifier = event.ctrlKey || event.altKey || event.shiftKey || event.metaKey;
  if (event.key === "Escape" && !anyModifier) return { kind: "cancel" };
  const binding = bindingFromEvent(event);
  if (!binding) return { kind: "wait" };
  const refusal = bindingRefusal(binding, platform);
  if (!refusal) return { kind: "accept", binding };
  const shortcut = bindingLabel(binding, platform);
  const message =
    refusal.kind === "reserved" ? shortcutMessages.reserved(shortcut, refusal.name) : shortcutMessages.needsModifier(shortcut);
  return { kind: "refuse", message };
}

export interface RecorderOptions {
  store: BindingsStore;
  /** Every message of the recording: refusals and the assignment's. */
  onMessage(message: string): void;
  /** Called once whenever a recording ends, whichever way. */
  onStop(): void;
  platform?: Platform;
  window?: Window;
  sendAccelerators?: (bindings: EffectiveBindings | null) => unknown;
}

/**
 * Captures the next key press in the window for a target. While it waits, the native menu has
 * no accelerators (so none fires) and every key is taken before anything else sees it.
 */
export class ShortcutRecorder {
  private current: RecordingTarget | null = null;
  private readonly platform: Platform;
  private readonly win: Window;
  private readonly send: (bindings: EffectiveBindings | null) => unknown;

  constructor(private readonly options: RecorderOptions) {
    this.platform = options.platform ?? detectPlatform();
    this.win = options.window ?? window;
    this.send = options.sendAccelerators ?? ((b) => sendMenuAccelerators(b, this.platform));
  }

  get target(): RecordingTarget | null {
    return this.current;
  }

  /** Starts recording for `target`; a recording already running just changes its target. */
  start(target: RecordingTarget): void {
    const running = this.current !== null;
    this.current = target;
    if (running) return;
    setShortcutRecording(true);
    this.win.addEventListener("keydown", this.onKeyDown, true);
    void this.send(null);
  }

  stop(): void {
    if (this.current === null) return;
    this.current = null;
    this.win.removeEventListener("keydown", this.onKeyDown, true);
    setShortcutRecording(false);
    void this.send(effectiveBindings(this.options.store.getSettings(), this.platform));
    this.options.onStop();
  }

  private readonly onKeyDown = (event: KeyboardEvent): void => {
    const target = this.current;
    if (!target) return;
    event.preventDefault();
    event.stopPropagation();
    const judged = judgeRecordedKey(event, this.platform);
    switch (judged.kind) {
      case "wait":
        return;
      case "cancel":
        this.stop();
        return;
      case "refuse":
        this.options.onMessage(judged.message);
        return;
      case "accept":
        this.options.onMessage(assignBinding(target, judged.binding, this.options.store, this.platform));
        this.stop();
        return;
    }
  };
}
