// The large-file panel's rows: the find field with its buttons, the replace field with its
// buttons, the note of a partly loaded file, and the three option toggles.
import type { ReactNode, RefObject } from "react";
import { Replace, Search, X } from "lucide-react";
import { replacementHelp, type FindQuery } from "../search";
import type { SearchOptions } from "../native";
import { messages } from "./messages";

export function FindRow(props: {
  field: RefObject<HTMLInputElement>;
  query: string;
  /** The search refused the pattern: the field is marked, and the status says why. */
  refused: boolean;
  onQuery(search: string): void;
  onSearch(): void;
  canNext: boolean;
  onNext(): void;
  /** The status line, between the buttons and the close button. */
  status: ReactNode;
  onClose(): void;
}) {
  return (
    <div className="quorlix-find-replace-row">
      <Search size={14} aria-hidden="true" />
      <input
        ref={props.field}
        type="text"
        aria-label="Find"
        aria-invalid={props.refused || undefined}
        className={props.refused ? "quorlix-find-invalid" : undefined}
        placeholder="Find (large file — searched on disk)"
        spellCheck={false}
        value={props.query}
        onChange={(e) => props.onQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            props.onSearch();
          }
        }}
      />
      <button type="button" className="quorlix-toolbar-btn clickable" aria-label="Search" onClick={props.onSearch}>
        Find
      </button>
      <button type="button" className="quorlix-toolbar-btn clickable" aria-label="Next match" disabled={!props.canNext} onClick={props.onNext}>
        Next
      </button>
      {props.status}
      <button
        type="button"
        className="quorlix-toolbar-btn clickable quorlix-find-replace-close"
        aria-label="Close find/replace"
        onClick={props.onClose}
      >
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

export function ReplaceRow(props: {
  replacement: string;
  onReplacement(replace: string): void;
  onReplace(): void;
  onReplaceAll(): void;
  degraded: boolean;
  replacingAll: boolean;
}) {
  return (
    <div className="quorlix-find-replace-row">
      <Replace size={14} aria-hidden="true" />
      <input
        type="text"
        aria-label="Replace with"
        placeholder="Replace with"
        title={replacementHelp}
        spellCheck={false}
        value={props.replacement}
        onChange={(e) => props.onReplacement(e.target.value)}
      />
      <button type="button" className="quorlix-toolbar-btn clickable" onClick={props.onReplace}>
        Replace
      </button>
      <button
        type="button"
        className="quorlix-toolbar-btn clickable"
        disabled={props.degraded || props.replacingAll}
        title={props.degraded ? messages.replaceAllDegraded : undefined}
        onClick={props.onReplaceAll}
      >
        Replace All
      </button>
    </div>
  );
}

export function DegradedNote() {
  return (
    <div className="quorlix-find-replace-row quorlix-find-replace-note" role="note">
      {messages.replaceAllDegraded}
    </div>
  );
}

export function OptionToggles({ options, onChange }: { options: SearchOptions; onChange(part: Partial<FindQuery>): void }) {
  const option = (key: keyof SearchOptions, label: string) => (
    <label>
      <input type="checkbox" checked={options[key]} onChange={(e) => onChange({ [key]: e.target.checked })} />
      {label}
    </label>
  );
  return (
    <div className="quorlix-find-replace-row quorlix-find-replace-options">
      {option("isRegex", "Regex")}
      {option("caseSensitive", "Case sensitive")}
      {option("wholeWord", "Whole word")}
    </div>
  );
}
