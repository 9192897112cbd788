// The ends of a line where hidden markup stands at them. A position just before hidden markup and
// one just after it are drawn at the same place, and the editor's own line-boundary keys and
// clicks take the inner one: at a line's end that is inside a link's "](…)", before a closing
// "**" or backtick, so text typed there goes into the construct and Enter splits it. Here End, and
// a click past a line's drawn end, go past hidden markup to the line's real end; Home goes before
// hidden opening markup at a line's start. Text typed at either end then goes outside.
import { EditorSelection, Prec, type Extension, type SelectionRange, type Text } from "@codemirror/state";
import { EditorView, keymap, type Command, type DecorationSet } from "@codemirror/view";
import { plainClick, pointedSelection } from "../pointing";
import { hidesMarkup, markupPlugins } from "./markup";

/**
 * `pos` moved past the hidden markup that starts there, when that markup runs to `lineEnd`;
 * otherwise `pos` itself (markup followed by visible text is left for the cursor to reach).
 */
export function endPastHiddenMarkup(decorations: DecorationSet, pos: number, lineEnd: number): number {
  let end = pos;
  for (;;) {
    let next = end;
    decorations.between(end, end, (from, to, value) => {
      if (from === end && to > next && hidesMarkup(value)) next = to;
    });
    if (next === end) break;
    end = next;
  }
  return end === lineEnd ? end : pos;
}

/**
 * `pos` moved before the hidden markup that ends there, when nothing but white space stands
 * between the line's start and that markup; otherwise `pos` itself.
 */
export function startBeforeHiddenMarkup(decorations: DecorationSet, doc: Text, pos: number, lineStart: number): number {
  let start = pos;
  for (;;) {
    let next = start;
    decorations.between(start, start, (from, to, value) => {
      if (to === start && from < next && hidesMarkup(value)) next = from;
    });
    if (next === start) break;
    start = next;
  }
  if (start === pos || start < lineStart) return pos;
  return doc.sliceString(lineStart, start).trim() === "" ? start : pos;
}

function hiddenMarkup(view: EditorView): DecorationSet | null {
  return view.plugin(markupPlugins.editing)?.decorations ?? null;
}

/**
 * The editor's own move to a line boundary (the end or start of the visual line first, where
 * the line wraps; Home stops at the indentation first), then past the hidden markup there.
 */
function toLineBoundary(view: EditorView, start: SelectionRange, forward: boolean): SelectionRange {
  const block = view.lineBlockAt(start.head);
  let moved = view.moveToLineBoundary(start, forward);
  if (moved.head === start.head && moved.head !== (forward ? block.to : block.from))
    moved = view.moveToLineBoundary(start, forward, false);
  if (!forward && moved.head === block.from && block.length) {
    const space = /^\s*/.exec(view.state.sliceDoc(block.from, Math.min(block.from + 100, block.to)))![0].length;
    if (space && start.head !== block.from + space) moved = EditorSelection.cursor(block.from + space);
  }
  const decorations = hiddenMarkup(view);
  if (!decorations) return moved;
  const line = view.state.doc.lineAt(moved.head);
  const head = forward
    ? endPastHiddenMarkup(decorations, moved.head, line.to)
    : startBeforeHiddenMarkup(decorations, view.state.doc, moved.head, line.from);
  return head === moved.head ? moved : EditorSelection.cursor(head, forward ? -1 : 1);
}

function lineBoundaryCommand(forward: boolean, extend: boolean): Command {
  return (view) => {
    const current = view.state.selection;
    const selection = EditorSelection.create(
      current.ranges.map((range) => {
        const moved = toLineBoundary(view, range, forward);
        return extend ? EditorSelection.range(range.anchor, moved.head, moved.goalColumn, moved.bidiLevel ?? undefined) : moved;
      }),
      current.mainIndex,
    );
    if (selection.eq(current, true)) return false;
    view.dispatch({ selection, scrollIntoView: true, userEvent: "select" });
    return true;
  };
}

/**
 * The line's real end when a click lands past its drawn end (to its right, or below the last
 * line) where hidden markup ends it; null for any other click.
 */
function clickedPastLineEnd(view: EditorView, event: MouseEvent): number | null {
  const decorations = hiddenMarkup(view);
  if (!decorations) return null;
  const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
  if (pos === null) return null;
  const line = view.state.doc.lineAt(pos);
  const end = endPastHiddenMarkup(decorations, pos, line.to);
  if (end === pos) return null;
  const caret = view.coordsAtPos(pos, -1);
  if (!caret) return null;
  const beyond = event.clientY > caret.bottom || (event.clientY >= caret.top && event.clientX > caret.right);
  return beyond ? end : null;
}

/** End, Home (with Shift too) and clicks past a line's end in an editable Markdown document. */
export const lineEndsPastMarkup: Extension = [
  Prec.high(
    keymap.of([
      { key: "End", run: lineBoundaryCommand(true, false), shift: lineBoundaryCommand(true, true), preventDefault: true },
      { key: "Home", run: lineBoundaryCommand(false, false), shift: lineBoundaryCommand(false, true), preventDefault: true },
    ]),
  ),
  EditorView.mouseSelectionStyle.of((view, event) => {
    if (!plainClick(event)) return null;
    const end = clickedPastLineEnd(view, event);
    return end === null ? null : pointedSelection(view, event, end);
  }),
];
