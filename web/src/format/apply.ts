// Formatting reaches the editor as one ordinary edit: it marks the document dirty and one undo
// takes it back whole, never merged with typing just before or after it.
import { isolateHistory } from "@codemirror/commands";
import type { EditorView } from "@codemirror/view";
import { formattingEdit, type TextEdit } from "./transforms";

export function applyTextEdit(view: EditorView, edit: TextEdit): void {
  view.dispatch({
    changes: edit.edits,
    selection: { anchor: edit.anchor, head: edit.head },
    scrollIntoView: true,
    userEvent: "input.format",
    annotations: isolateHistory.of("full"),
  });
  view.focus();
}

/** Runs a formatting action over the main selection (other ranges are left out) and the whole text. */
export function applyFormatting(view: EditorView, action: string): boolean {
  const { from, to } = view.state.selection.main;
  const edit = formattingEdit(action, view.state.doc.toString(), from, to);
  if (!edit) return false;
  applyTextEdit(view, edit);
  return true;
}
