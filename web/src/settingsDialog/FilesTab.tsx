// The default application for text files: who opens each offered type now, and making Quorlix
// the default through the desktop's MIME associations.
import { useEffect, useRef, useState } from "react";
import { defaultAppStatus, errorText, makeDefaultApp, type DefaultAppRow, type DefaultAppStatus } from "../native";

export const filesTabNote =
  "Files you double-click in your file manager open in the default app. Quorlix makes itself the default in your " +
  "desktop's MIME associations (mimeapps.list), through its desktop entry com.quorlix.app.desktop.";

type Load = { kind: "checking" } | { kind: "failed"; error: string } | { kind: "ready"; status: DefaultAppStatus };

function extensionsHint(row: DefaultAppRow): string {
  return row.extensions.map((e) => `.${e}`).join(" ");
}

export function FilesTab() {
  const [load, setLoad] = useState<Load>({ kind: "checking" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const shown = useRef(true);

  // Asked afresh every time the tab is shown; an answer after the tab is gone is dropped.
  useEffect(() => {
    shown.current = true;
    defaultAppStatus()
      .then((status) => shown.current && setLoad({ kind: "ready", status }))
      .catch((e) => shown.current && setLoad({ kind: "failed", error: errorText(e) }));
    return () => {
      shown.current = false;
    };
  }, []);

  if (load.kind === "checking") return <p className="quorlix-settings-note">Checking which apps open your files…</p>;
  if (load.kind === "failed") return <p className="quorlix-settings-note">{load.error}</p>;

  const { status } = load;
  const makeDefault = async (ids: string[]) => {
    setBusy(true);
    setError(null);
    try {
      const next = await makeDefaultApp(ids);
      if (shown.current) setLoad({ kind: "ready", status: next });
    } catch (e) {
      if (shown.current) setError(errorText(e));
    } finally {
      if (shown.current) setBusy(false);
    }
  };
  const primary = status.rows.filter((r) => r.primary);
  const primaryDone = primary.length > 0 && primary.every((r) => r.isDefault === true);

  return (
    <div className="quorlix-settings-section">
      <h3 className="quorlix-settings-heading">Default app</h3>
      <p className="quorlix-settings-note">{filesTabNote}</p>
      {status.canSet && (
        <div className="quorlix-settings-row">
          <button
            type="button"
            className="quorlix-modal-btn quorlix-modal-btn-primary"
            disabled={busy || primaryDone}
            onClick={() => void makeDefault(primary.map((r) => r.id))}
          >
            {primaryDone ? "Quorlix Opens Text and Markdown Files" : "Make Quorlix the Default for Text and Markdown Files"}
          </button>
        </div>
      )}
      <table className="quorlix-settings-defaults">
        <tbody>
          {status.rows.map((row) => (
            <tr key={row.id} data-id={row.id}>
              <th scope="row">
                {row.name} <span className="quorlix-settings-hint">{extensionsHint(row)}</span>
              </th>
              <td>
                {row.isDefault === true ? (
                  <span className="quorlix-settings-default-mark" aria-label={`Quorlix opens ${row.name} files`}>
                    ✓ Quorlix
                  </span>
                ) : (
                  (row.currentApp ?? "No default app")
                )}
              </td>
              <td>
                {status.canSet && row.isDefault !== true && (
                  <button
                    type="button"
                    className="quorlix-modal-btn"
                    aria-label={`Make Quorlix the default for ${row.name}`}
                    disabled={busy}
                    onClick={() => void makeDefault([row.id])}
                  >
                    Make Default
                  </button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {error !== null && (
        <p className="quorlix-settings-message" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
