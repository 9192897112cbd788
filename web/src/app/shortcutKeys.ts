// The window's keyboard shortcuts: the user's effective bindings, served by a key handler that
// runs before the editor (capture phase) and sent to the native menu whenever they change.
import { useEffect, useMemo } from "react";
import type { Settings } from "../settings";
import {
  actionForBinding,
  bindingFromEvent,
  effectiveBindings,
  isFormattingAction,
  isShortcutRecording,
  sendMenuAccelerators,
} from "../shortcuts";

export interface ShortcutKeysDeps {
  /** Runs an action through the dispatcher. */
  run(id: string): void;
  /** Whether a Markdown formatting key may act now; otherwise the key goes on to the editor. */
  canFormatFromKeyboard(): boolean;
}

export function useShortcutKeys(settings: Settings, deps: ShortcutKeysDeps): void {
  const bindings = useMemo(() => effectiveBindings(settings), [settings]);
  useEffect(() => {
    // A running recording keeps the menu without accelerators; it gives them back when it stops.
    if (!isShortcutRecording()) void sendMenuAccelerators(bindings);
  }, [bindings]);
  const { run, canFormatFromKeyboard } = deps;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (isShortcutRecording()) return;
      const binding = bindingFromEvent(event);
      if (!binding) return;
      const action = actionForBinding(binding, bindings);
      if (!action) return;
      if (isFormattingAction(action) && !canFormatFromKeyboard()) return;
      event.preventDefault();
      event.stopPropagation();
      run(action);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [bindings, run, canFormatFromKeyboard]);
}
