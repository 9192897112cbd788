// The large-file panel's status line: where the current match is among those found, or the
// message, with Reload beside a message that says the file changed on disk.
import { isPatternRefusal, statusText } from "./match";
import type { Results } from "./useDiskSearch";

export function FindStatus({ results, onReload }: { results: Results; onReload?: () => void }) {
  const status = statusText(results.matches.length, results.current, results.nextOffset !== null, results.message);
  return (
    <>
      <span className={`quorlix-find-replace-status${isPatternRefusal(results.message) ? " quorlix-find-refused" : ""}`} role="status">
        {status}
      </span>
      {results.reload && onReload && (
        <button type="button" className="quorlix-toolbar-btn clickable" onClick={() => onReload()}>
          Reload
        </button>
      )}
    </>
  );
}
