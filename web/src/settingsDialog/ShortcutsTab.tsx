// The settings dialog's Keyboard Shortcuts tab: every action with its effective bindings, a
// recorder to change or add one, removal, reset per action and for all, and the system's and
// editor's fixed shortcuts for reference.
import { useEffect, useMemo, useRef, useState } from "react";
import { settingsStore, useSettings, type SettingsStore } from "../settings";
import {
  ShortcutRecorder,
  actionById,
  bindingLabel,
  builtinEditorShortcuts,
  defaultBindings,
  detectPlatform,
  effectiveBindings,
  removeBinding,
  reservedShortcuts,
  resetAllShortcuts,
  resetBindings,
  shortcutActions,
  shortcutMessages,
  type ActionCategory,
  type Platform,
  type RecordingTarget,
  type ShortcutAction,
} from "../shortcuts";

const categories: readonly ActionCategory[] = ["File", "Find", "View", "Tabs", "Markdown"];
const categoryHints: Partial<Record<ActionCategory, string>> = {
  Markdown: "Active only while editing a Markdown document.",
};

export interface ShortcutsTabProps {
  /** For tests; the page uses its one store and its own platform. */
  store?: SettingsStore;
  platform?: Platform;
}

export function ShortcutsTab({ store = settingsStore, platform: fixedPlatform }: ShortcutsTabProps = {}) {
  const platform = fixedPlatform ?? detectPlatform();
  const settings = useSettings(store);
  const [filter, setFilter] = useState("");
  const [target, setTarget] = useState<RecordingTarget | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  // A refusal while the recorder still waits is shown at once, in place of the prompt.
  const [refusal, setRefusal] = useState<string | null>(null);

  const recorderRef = useRef<ShortcutRecorder | null>(null);
  if (!recorderRef.current) {
    recorderRef.current = new ShortcutRecorder({
      store,
      platform,
      onMessage: (text) => {
        setMessage(text);
        setRefusal(recorderRef.current?.target ? text : null);
      },
      onStop: () => {
        setTarget(null);
        setRefusal(null);
      },
    });
  }
  const recorder = recorderRef.current;
  // Leaving the tab (or closing the dialog) ends a recording and gives the menu its keys back.
  useEffect(() => () => recorder.stop(), [recorder]);

  const effective = useMemo(() => effectiveBindings(settings, platform), [settings, platform]);
  const query = filter.trim().toLowerCase();
  const matches = (label: string, bindings: readonly string[]) =>
    query === "" ||
    label.toLowerCase().includes(query) ||
    bindings.some((b) => bindingLabel(b, platform).toLowerCase().includes(query));

  const startRecording = (next: RecordingTarget) => {
    setRefusal(null);
    recorder.start(next);
    setTarget(next);
  };

  const recordingLabel = target ? (actionById(target.action)?.label ?? target.action) : null;
  const line = recordingLabel !== null ? (refusal ?? shortcutMessages.recording(recordingLabel)) : (message ?? shortcutMessages.idle);

  const fixed = [
    ...[...reservedShortcuts(platform)].map(([binding, label]) => ({ label, binding })),
    ...builtinEditorShortcuts(platform),
  ].filter((entry) => matches(entry.label, [entry.binding]));

  const row = (action: ShortcutAction) => {
    const list = effective[action.id] ?? [];
    const recordingHere = target?.action === action.id;
    const overridden = settings.keybindings[action.id] !== undefined;
    const defaults = defaultBindings(action.id, platform).map((b) => bindingLabel(b, platform));
    return (
      <div className="quorlix-shortcut-row" key={action.id} data-action={action.id}>
        <span className="quorlix-shortcut-label">{action.label}</span>
        <span className="quorlix-shortcut-keys">
          {list.map((binding, index) => {
            const shortcut = bindingLabel(binding, platform);
            if (recordingHere && target?.index === index)
              return (
                <kbd className="quorlix-kbd quorlix-kbd-recording" key={`${binding}-${index}`}>
                  Press keys…
                </kbd>
              );
            return (
              <span className="quorlix-kbd-chip" key={`${binding}-${index}`}>
                <button
                  type="button"
                  className="quorlix-kbd"
                  title="Click to change"
                  onClick={() => startRecording({ action: action.id, index })}
                >
                  {shortcut}
                </button>
                <button
                  type="button"
                  className="quorlix-kbd-remove"
                  aria-label={`Remove ${shortcut} from ${action.label}`}
                  onClick={() => setMessage(removeBinding(action.id, binding, store, platform))}
                >
                  ×
                </button>
              </span>
            );
          })}
          {recordingHere && target?.index === null ? (
            <kbd className="quorlix-kbd quorlix-kbd-recording">Press keys…</kbd>
          ) : (
            <button
              type="button"
              className="quorlix-kbd-add"
              aria-label={`Add shortcut for ${action.label}`}
              title="Add shortcut"
              onClick={() => startRecording({ action: action.id, index: null })}
            >
              +
            </button>
          )}
          {overridden && (
            <button
              type="button"
              className="quorlix-settings-link"
              title={`Default: ${defaults.length > 0 ? defaults.join(", ") : "none"}`}
              onClick={() => resetBindings(action.id, store)}
            >
              Reset
            </button>
          )}
        </span>
      </div>
    );
  };

  return (
    <div className="quorlix-settings-section">
      <div className="quorlix-settings-row">
        <input
          type="text"
          className="quorlix-settings-filter"
          placeholder="Search actions or shortcuts"
          aria-label="Search shortcuts"
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
        <button type="button" className="quorlix-modal-btn" onClick={() => setMessage(resetAllShortcuts(store))}>
          Reset All
        </button>
      </div>
      <div className="quorlix-settings-message" aria-live="polite">
        {line}
      </div>
      <div className="quorlix-shortcuts-list">
        {categories.map((category) => {
          const actions = shortcutActions.filter((a) => a.category === category && matches(a.label, effective[a.id] ?? []));
          if (actions.length === 0) return null;
          const hint = categoryHints[category];
          return (
            <div className="quorlix-shortcuts-group" key={category}>
              <h3>{category}</h3>
              {hint && <div className="quorlix-settings-hint">{hint}</div>}
              {actions.map(row)}
            </div>
          );
        })}
        {fixed.length > 0 && (
          <div className="quorlix-shortcuts-group">
            <h3>System &amp; Editor</h3>
            <div className="quorlix-settings-hint">Built in, not customizable.</div>
            {fixed.map((entry) => (
              <div className="quorlix-shortcut-row quorlix-shortcut-row-builtin" key={`${entry.label}-${entry.binding}`}>
                <span className="quorlix-shortcut-label">{entry.label}</span>
                <span className="quorlix-shortcut-keys">
                  <kbd className="quorlix-kbd">{bindingLabel(entry.binding, platform)}</kbd>
                </span>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

export default ShortcutsTab;
