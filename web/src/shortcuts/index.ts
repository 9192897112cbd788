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
  menuAccelerator,
  sendMenuAccelerators,
} from "./bindings";
export type { Platform, EffectiveBindings } from "./bindings";
