export { shortcutActions, actionIds, actionById, isFormattingAction, formattingActionIds } from "./actions";
export type { ShortcutAction, ActionCategory } from "./actions";
export {
  detectPlatform,
  parseBinding,
  normalizeBinding,
  defaultBindings,
  effectiveBindings,
  bindingFromEvent,
  actionForBinding,
  keyLabel,
  bindingLabel,
  isBindingAllowed,
  isKeyCode,
  menuAccelerator,
  sendMenuAccelerators,
} from "./bindings";
export type { Platform, EffectiveBindings } from "./bindings";
export { reservedShortcuts, builtinEditorShortcuts } from "./reserved";
export type { BuiltinShortcut } from "./reserved";
export {
  assignBinding,
  removeBinding,
  resetBindings,
  resetAllShortcuts,
  judgeRecordedKey,
  bindingRefusal,
  isShortcutRecording,
  setShortcutRecording,
  shortcutMessages,
  ShortcutRecorder,
} from "./recorder";
export type { BindingsStore, BindingRefusal, RecordingTarget, RecordedKey, RecorderOptions } from "./recorder";
