// The floating Go to Line field: a line, or line:column, of the active document.
import { useState } from "react";
import { useFloatingField } from "./floatingField";
import { goToLineHint, parseGoToLine, type GoToTarget } from "./parse";

export interface GoToLineFieldProps {
  totalLines: number | null;
  indexingPercent: number | null;
  /** The line index ended without a count. */
  indexStopped?: boolean;
  openRequest: number;
  /** The line count after looking again: a file that grows may have lines past the known end. */
  recount?: () => Promise<number | null>;
  onSubmit(target: GoToTarget): void;
  onClose(reason: "escape" | "outside"): void;
}

export function GoToLineField({
  totalLines,
  indexingPercent,
  indexStopped = false,
  openRequest,
  recount,
  onSubmit,
  onClose,
}: GoToLineFieldProps) {
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const { box, input } = useFloatingField(openRequest, onClose);

  return (
    <div ref={box} className="quorlix-goto" role="dialog" aria-label="Go to Line">
      <input
        ref={input}
        className="quorlix-goto-input"
        type="text"
        inputMode="numeric"
        spellCheck={false}
        autoComplete="off"
        placeholder="Line or line:column"
        aria-label="Line number"
        aria-describedby="quorlix-goto-hint"
        aria-invalid={error ? "true" : "false"}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setError(null);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            e.stopPropagation();
            const result = parseGoToLine(text, totalLines);
            const pastEnd = "error" in result && totalLines !== null && !("error" in parseGoToLine(text, null));
            if (pastEnd && recount) {
              const entered = text;
              void recount().then((count) => {
                const again = parseGoToLine(entered, count);
                if ("error" in again) setError(again.error);
                else onSubmit(again);
              });
            } else if ("error" in result) setError(result.error);
            else onSubmit(result);
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            onClose("escape");
          }
        }}
      />
      <div
        id="quorlix-goto-hint"
        className={error ? "quorlix-goto-hint quorlix-goto-error" : "quorlix-goto-hint"}
        role={error ? "alert" : undefined}
      >
        {error ?? goToLineHint(totalLines, indexingPercent, indexStopped)}
      </div>
    </div>
  );
}
