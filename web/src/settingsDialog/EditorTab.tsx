// The line layout of new documents: the column guide's position, word wrap and the guide.
import { rulerColumnBounds, useSettings, type SettingsStore } from "../settings";
import { isIntegerWithin, usePendingNumber } from "./pendingNumber";

const defaultColumn = 60;

export function EditorTab({ store }: { store: SettingsStore }) {
  const settings = useSettings(store);
  const column = usePendingNumber(settings.rulerColumn, {
    storeAtOnce: (v) => isIntegerWithin(v, rulerColumnBounds),
    storeOnCommit: () => true,
    write: (v) => store.setLineLayout({ rulerColumn: v }),
    read: () => store.getSettings().rulerColumn,
  });
  const [low, high] = rulerColumnBounds;
  return (
    <div className="quorlix-settings-section">
      <div className="quorlix-settings-row">
        <span className="quorlix-settings-label">Column guide</span>
        <input
          type="number"
          aria-label="Column guide position"
          min={low}
          max={high}
          value={column.text}
          onChange={(e) => column.onChange(e.target.value)}
          onBlur={column.commit}
          onKeyDown={(e) => {
            if (e.key === "Enter") column.commit();
          }}
        />
        <span className="quorlix-settings-hint">characters</span>
        {settings.rulerColumn !== defaultColumn && (
          <button type="button" className="quorlix-settings-link" onClick={() => store.setLineLayout({ rulerColumn: defaultColumn })}>
            Reset
          </button>
        )}
      </div>
      <h3 className="quorlix-settings-heading">New documents</h3>
      <label className="quorlix-settings-check">
        <input
          type="checkbox"
          checked={settings.wrapDefault}
          onChange={(e) => store.setLineLayout({ wrapDefault: e.target.checked })}
        />{" "}
        Wrap long lines
      </label>
      <label className="quorlix-settings-check">
        <input
          type="checkbox"
          checked={settings.rulerDefault}
          onChange={(e) => store.setLineLayout({ rulerDefault: e.target.checked })}
        />{" "}
        Show the column guide
      </label>
      <p className="quorlix-settings-note">
        Each open document switches these on its own: View → Word Wrap and View → Column Guide, or the buttons on the Markdown toolbar.
      </p>
    </div>
  );
}
