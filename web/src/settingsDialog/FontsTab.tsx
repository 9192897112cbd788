// Fonts and zoom: one row per editor mode (family, size, preview), then the zoom.
import { useState } from "react";
import {
  fontSizeBounds,
  fontStack,
  useSettings,
  type EditorFont,
  type FontMode,
  type SettingsStore,
} from "../settings";
import { isIntegerWithin, usePendingNumber } from "./pendingNumber";

export const fontModeRows: readonly { mode: FontMode; label: string; sample: string }[] = [
  { mode: "code", label: "Programming", sample: "fn main() { let x = 42; } // 0O 1lI" },
  { mode: "plaintext", label: "Plaintext", sample: "The quick brown fox jumps over the lazy dog." },
  { mode: "markdown", label: "Markdown", sample: "# Heading — **bold**, _italic_, `code`" },
];

export interface FontChoice {
  value: string;
  label?: string;
}

export const fontChoices: readonly { group: string; entries: readonly FontChoice[] }[] = [
  {
    group: "Monospace",
    entries: [
      { value: "JetBrains Mono" },
      { value: "ui-monospace", label: "System Monospace" },
      { value: "SF Mono" },
      { value: "Menlo" },
      { value: "Monaco" },
      { value: "Consolas" },
      { value: "Cascadia Code" },
      { value: "Fira Code" },
      { value: "Courier New" },
    ],
  },
  {
    group: "Sans-serif",
    entries: [
      { value: "system-ui", label: "System UI" },
      { value: "IBM Plex Sans" },
      { value: "Helvetica Neue" },
      { value: "Segoe UI" },
      { value: "Arial" },
    ],
  },
  {
    group: "Serif",
    entries: [
      { value: "ui-serif", label: "System Serif" },
      { value: "Charter" },
      { value: "Iowan Old Style" },
      { value: "Georgia" },
      { value: "Times New Roman" },
    ],
  },
];

/** The selector's value for "Custom…"; never written as a family. */
export const customFontValue = "__custom__";
const defaultFont: EditorFont = { family: "JetBrains Mono", size: 15 };
const offeredFamilies = new Set(fontChoices.flatMap((g) => g.entries.map((e) => e.value)));

function FontRow({ store, mode, label, sample, font }: { store: SettingsStore; mode: FontMode; label: string; sample: string; font: EditorFont }) {
  // Picking "Custom…" (or typing a name) keeps the row custom even when the name typed so far
  // happens to be an offered family.
  const [customChosen, setCustomChosen] = useState(false);
  const custom = customChosen || !offeredFamilies.has(font.family);
  const size = usePendingNumber(font.size, {
    storeAtOnce: (v) => isIntegerWithin(v, fontSizeBounds),
    storeOnCommit: (v) => v > 0,
    write: (v) => store.setFont(mode, { size: v }),
    read: () => store.getSettings().fonts[mode].size,
  });
  const [minSize, maxSize] = fontSizeBounds;
  const differs = font.family !== defaultFont.family || font.size !== defaultFont.size;
  return (
    <div className="quorlix-settings-font">
      <div className="quorlix-settings-row">
        <span className="quorlix-settings-label">{label}</span>
        <select
          aria-label={`${label} font`}
          value={custom ? customFontValue : font.family}
          onChange={(e) => {
            const value = e.target.value;
            if (value === customFontValue) {
              setCustomChosen(true);
              return;
            }
            setCustomChosen(false);
            store.setFont(mode, { family: value });
          }}
        >
          {fontChoices.map((group) => (
            <optgroup key={group.group} label={group.group}>
              {group.entries.map((entry) => (
                <option key={entry.value} value={entry.value}>
                  {entry.label ?? entry.value}
                </option>
              ))}
            </optgroup>
          ))}
          <option value={customFontValue}>Custom…</option>
        </select>
        {custom && (
          <input
            type="text"
            aria-label={`${label} custom font name`}
            placeholder="Font name, e.g. Source Code Pro"
            value={font.family}
            onChange={(e) => {
              setCustomChosen(true);
              store.setFont(mode, { family: e.target.value });
            }}
          />
        )}
        <span className="quorlix-settings-size">
          <button
            type="button"
            className="quorlix-modal-btn"
            aria-label={`Smaller ${label} font`}
            disabled={font.size <= minSize}
            onClick={() => store.setFont(mode, { size: font.size - 1 })}
          >
            −
          </button>
          <input
            type="number"
            aria-label={`${label} font size`}
            min={minSize}
            max={maxSize}
            value={size.text}
            onChange={(e) => size.onChange(e.target.value)}
            onBlur={size.commit}
            onKeyDown={(e) => {
              if (e.key === "Enter") size.commit();
            }}
          />
          <button
            type="button"
            className="quorlix-modal-btn"
            aria-label={`Larger ${label} font`}
            disabled={font.size >= maxSize}
            onClick={() => store.setFont(mode, { size: font.size + 1 })}
          >
            +
          </button>
        </span>
        <span className="quorlix-settings-hint">px</span>
        {differs && (
          <button
            type="button"
            className="quorlix-settings-link"
            onClick={() => {
              setCustomChosen(false);
              store.setFont(mode, { ...defaultFont });
            }}
          >
            Reset
          </button>
        )}
      </div>
      <div className="quorlix-settings-preview" style={{ fontFamily: fontStack(font.family, mode), fontSize: `${font.size}px` }}>
        {sample}
      </div>
    </div>
  );
}

export function FontsTab({ store }: { store: SettingsStore }) {
  const settings = useSettings(store);
  // Resetting every font starts the rows afresh, custom choices included.
  const [generation, setGeneration] = useState(0);
  return (
    <div className="quorlix-settings-section">
      {fontModeRows.map(({ mode, label, sample }) => (
        <FontRow key={`${mode}-${generation}`} store={store} mode={mode} label={label} sample={sample} font={settings.fonts[mode]} />
      ))}
      <div className="quorlix-settings-row">
        <span className="quorlix-settings-label">Zoom</span>
        <span className="quorlix-settings-zoom">{`${Math.round(settings.zoom * 100)}%`}</span>
        <button type="button" className="quorlix-modal-btn" disabled={settings.zoom === 1} onClick={() => store.setZoom(1)}>
          Reset Zoom
        </button>
      </div>
      <div className="quorlix-settings-row">
        <button
          type="button"
          className="quorlix-modal-btn"
          onClick={() => {
            store.resetFonts();
            setGeneration((n) => n + 1);
          }}
        >
          Reset Fonts to Defaults
        </button>
      </div>
    </div>
  );
}
