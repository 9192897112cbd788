// Automatic update checks, and a check on request whose answer comes as a toast or the prompt.
import { useSettings, type SettingsStore } from "../settings";

export function UpdatesTab({ store, onCheckForUpdates }: { store: SettingsStore; onCheckForUpdates: () => void }) {
  const settings = useSettings(store);
  return (
    <div className="quorlix-settings-section">
      <label className="quorlix-settings-check">
        <input type="checkbox" checked={settings.autoUpdateCheck} onChange={(e) => store.setAutoUpdateCheck(e.target.checked)} />{" "}
        Check for updates automatically
      </label>
      <p className="quorlix-settings-note">
        Quorlix looks for a new version at most once a day, when it starts. Updates are never installed without asking, and never
        while you have unsaved changes you haven't decided about.
      </p>
      <div className="quorlix-settings-row">
        <button type="button" className="quorlix-modal-btn" onClick={onCheckForUpdates}>
          Check Now
        </button>
      </div>
    </div>
  );
}
