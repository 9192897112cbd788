// Formatting reaches the editor as one ordinary edit: it marks the document dirty and one undo
// takes it back whole, never merged with typing just before or after it.
import { isolateHistory } from "@codemirror/commands";
import type { EditorView } from "@codemirror/view";
import { ensureSyntaxTree } from "@codemirror/language";
import { formattingEdit } from "./edit";
import { paragraphsEnd } from "./syntax";
import type { TextEdit } from "./transforms";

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
  const { state } = view;
  const { from, to } = state.selection.main;
  const text = state.doc.toString();
  // The editor's own tree, parsed past the selection's paragraph; when the parse cannot get that
  // far in time, the inline buttons parse the paragraphs there themselves.
  const tree = ensureSyntaxTree(state, paragraphsEnd(text, to), 200) ?? undefined;
  const edit = formattingEdit(action, text, from, to, tree);
  if (!edit) return false;
  applyTextEdit(view, edit);
  return true;
}
