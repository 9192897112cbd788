// The settings dialog: five tabs, each control writing its setting at once through the settings
// store (there is nothing to apply or undo when the dialog closes).
import { useEffect, useRef, useState } from "react";
import { X } from "lucide-react";
import { useFocusReturn } from "../notify";
import { settingsStore as pageSettingsStore, type SettingsStore } from "../settings";
import { ShortcutsTab } from "./ShortcutsTab";
import { FontsTab } from "./FontsTab";
import { EditorTab } from "./EditorTab";
import { FilesTab } from "./FilesTab";
import { UpdatesTab } from "./UpdatesTab";

export type SettingsTabId = "fonts" | "editor" | "shortcuts" | "files" | "updates";

export const settingsTabs: readonly { id: SettingsTabId; label: string }[] = [
  { id: "fonts", label: "Fonts" },
  { id: "editor", label: "Editor" },
  { id: "shortcuts", label: "Keyboard Shortcuts" },
  { id: "files", label: "Files" },
  { id: "updates", label: "Updates" },
];

export interface SettingsDialogProps {
  /** The tab the App asked for; the shown tab follows it whenever it changes. */
  initialTab: SettingsTabId;
  onClose(): void;
  onCheckForUpdates(): void;
  store?: SettingsStore;
}

export function SettingsDialog({ initialTab, onClose, onCheckForUpdates, store = pageSettingsStore }: SettingsDialogProps) {
  const [shown, setShown] = useState<SettingsTabId>(initialTab);
  // A new request is followed while rendering, not from an effect: the effect of the dialog's
  // first render ran whenever the page got round to it, and on a busy machine that was after a
  // click on another tab, which it then undid.
  const [requested, setRequested] = useState<SettingsTabId>(initialTab);
  if (requested !== initialTab) {
    setRequested(initialTab);
    setShown(initialTab);
  }

  const box = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  // Keys go to the dialog, not to the editor it covers, and back where they were when it closes.
  useFocusReturn(box);
  useEffect(() => box.current?.focus(), []);

  // Escape anywhere in the window closes the dialog, ahead of the panels it covers (the document's
  // capture phase comes before any element's listener and before the window's bubbling ones).
  // While a shortcut is being recorded, Escape belongs to the recorder, which cancels the
  // recording and leaves the dialog open.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      if (box.current?.querySelector(".quorlix-kbd-recording")) return;
      // A question asked over the dialog answers its own Escape.
      const modal = event.target instanceof Element ? event.target.closest(".quorlix-modal") : null;
      if (modal && modal !== box.current) return;
      event.preventDefault();
      event.stopPropagation();
      onCloseRef.current();
    };
    document.addEventListener("keydown", onKeyDown, true);
    return () => document.removeEventListener("keydown", onKeyDown, true);
  }, []);

  return (
    <div
      className="quorlix-modal-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div ref={box} className="quorlix-modal quorlix-settings" role="dialog" aria-modal="true" aria-label="Settings" tabIndex={-1}>
        <div className="quorlix-settings-header">
          <div className="quorlix-settings-tabs" role="tablist">
            {settingsTabs.map((tab) => (
              <button
                key={tab.id}
                type="button"
                role="tab"
                id={`quorlix-settings-tab-${tab.id}`}
                className="quorlix-settings-tab"
                aria-selected={shown === tab.id}
                aria-controls="quorlix-settings-panel"
                onClick={() => setShown(tab.id)}
              >
                {tab.label}
              </button>
            ))}
          </div>
          <button type="button" className="quorlix-settings-close" aria-label="Close settings" onClick={onClose}>
            <X size={14} />
          </button>
        </div>
        <div
          className="quorlix-settings-body"
          id="quorlix-settings-panel"
          role="tabpanel"
          aria-labelledby={`quorlix-settings-tab-${shown}`}
        >
          {shown === "fonts" && <FontsTab store={store} />}
          {shown === "editor" && <EditorTab store={store} />}
          {shown === "shortcuts" && <ShortcutsTab />}
          {shown === "files" && <FilesTab />}
          {shown === "updates" && <UpdatesTab store={store} onCheckForUpdates={onCheckForUpdates} />}
        </div>
      </div>
    </div>
  );
}
