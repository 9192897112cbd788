// The Keyboard Shortcuts tab of the settings dialog; the shortcut list and its recorder live here.
export function ShortcutsTab() {
  return <div className="quorlix-settings-section quorlix-shortcuts-list" />;
}
