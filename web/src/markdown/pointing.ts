// A mouse press that puts the cursor where the user pointed although the editor, left to itself,
// would take another position for it: past hidden markup at a line's end, into a table's cell.
import { EditorSelection } from "@codemirror/state";
import type { EditorView, MouseSelectionStyle } from "@codemirror/view";

// The press itself redraws what was pressed (markup shows, a table shows its source), so the
// pointer stands over other text right away: a hand's tremor is not a drag into that text.
const dragThreshold = 4;

/**
 * The gesture of a press at `down` that puts the cursor at `at`: the cursor stays there until
 * the pointer moves away, then the selection runs from there to the pointer, as a drag does.
 */
export function pointedSelection(view: EditorView, down: MouseEvent, at: number): MouseSelectionStyle {
  let anchor = at;
  return {
    get(current) {
      if (Math.hypot(current.clientX - down.clientX, current.clientY - down.clientY) < dragThreshold)
        return EditorSelection.single(anchor);
      const head = view.posAtCoords({ x: current.clientX, y: current.clientY });
      return EditorSelection.single(anchor, head ?? anchor);
    },
    update(update) {
      if (!update.docChanged) return false;
      anchor = update.changes.mapPos(anchor);
      return true;
    },
  };
}

/** Whether a press is a plain primary click: no modifier, no double or triple click. */
export function plainClick(event: MouseEvent): boolean {
  return event.button === 0 && event.detail <= 1 && !event.shiftKey && !event.ctrlKey && !event.metaKey && !event.altKey;
}
