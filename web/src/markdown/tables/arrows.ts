// Up and Down next to a drawn table go into it, a line at a time. A drawn table is one block in
// the editor's eyes, so its own vertical move steps over all of the table's lines, and over the
// line after it; here the move that would pass a drawn table stops on the table's first line
// (going down) or its last (going up), which shows its source, as Right or a click into it does.
// With Shift the selection is extended through the table line by line.
import { EditorSelection, Prec, type Extension, type SelectionRange } from "@codemirror/state";
import { EditorView, keymap, type Command } from "@codemirror/view";
import { tableDecorationsField } from "./field";
import { TableWidget } from "./widget";

/** The drawn table that a vertical move from `from` to `to` passes, nearest to `from`; null when none. */
function passedTable(view: EditorView, from: number, to: number, forward: boolean): { from: number; to: number } | null {
  const field = view.state.field(tableDecorationsField(false), false);
  if (!field) return null;
  let found: { from: number; to: number } | null = null;
  field.decorations.between(Math.min(from, to), Math.max(from, to), (start, end, value) => {
    if (!(value.spec.widget instanceof TableWidget)) return;
    const ahead = forward ? start > from : end < from;
    if (!ahead) return;
    if (!found || (forward ? start < found.from : end > found.to)) found = { from: start, to: end };
  });
  return found;
}

/** Where a vertical move from `range` stops: in the first or last line of a drawn table it would pass. */
function verticalTarget(view: EditorView, range: SelectionRange, forward: boolean): number | null {
  const moved = view.moveVertically(range, forward);
  const table = passedTable(view, range.head, moved.head, forward);
  if (!table) return null;
  const doc = view.state.doc;
  const column = range.head - doc.lineAt(range.head).from;
  const line = doc.lineAt(forward ? table.from : table.to);
  return line.from + Math.min(column, line.length);
}

function verticalCommand(forward: boolean, extend: boolean): Command {
  return (view) => {
    const { selection } = view.state;
    const range = selection.main;
    // The editor's own move collapses a selection without moving; several cursors keep it too.
    if (selection.ranges.length > 1 || (!extend && !range.empty)) return false;
    const head = verticalTarget(view, range, forward);
    if (head === null) return false;
    view.dispatch({
      selection: extend ? EditorSelection.range(range.anchor, head) : EditorSelection.cursor(head),
      scrollIntoView: true,
      userEvent: "select",
    });
    return true;
  };
}

/** Up and Down (with Shift too) into a drawn table rather than over it. */
export const tableArrowKeys: Extension = Prec.high(
  keymap.of([
    { key: "ArrowDown", run: verticalCommand(true, false), shift: verticalCommand(true, true) },
    { key: "ArrowUp", run: verticalCommand(false, false), shift: verticalCommand(false, true) },
  ]),
);
