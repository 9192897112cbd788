// The table decorations of a whole document. Tables are block widgets, which only a state field
// may supply, so the field holds every table of the document and brings itself up to date
// incrementally: an edit re-reads only the blocks from the change to the first block it left
// alone, parse progress only the newly parsed part, a selection move only the old and new
// selection.
import { type ChangeDesc, type EditorState, type Range, type SelectionRange, StateField, type Text, type Transaction } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import type { SyntaxNode, Tree } from "@lezer/common";
import { endOfPieces, maxWidgetRows, readTable, tableRowCount, walkTables } from "./read";
import { TableWidget } from "./widget";
import { setTableWidths, tableWidthsField } from "./widths";

export interface TableDecorations {
  decorations: DecorationSet;
  /** The syntax tree's length when the decorations were last brought up to date. */
  parsedTo: number;
}

interface Span {
  from: number;
  to: number;
}

const activeTableMark = Decoration.mark({ class: "cm-md-mark-active" });

/** The table decorations for the tables that touch `ranges`. */
export function findTables(
  state: EditorState,
  ranges: readonly Span[],
  selection: SelectionRange,
  preview: boolean,
): Range<Decoration>[] {
  const tree = syntaxTree(state);
  const widths = state.field(tableWidthsField, false);
  const found: Range<Decoration>[] = [];
  const seen = new Set<number>();
  for (const range of ranges) {
    walkTables(tree, state.doc, range.from, range.to, (table) => {
      if (seen.has(table.from)) return;
      seen.add(table.from);
      if (!preview && selection.from <= table.to && selection.to >= table.from) {
        found.push(activeTableMark.range(table.from, table.to));
        return;
      }
      if (tableRowCount(state, table) > maxWidgetRows) return;
      const content = readTable(state, table);
      if (!content) return;
      const stored = widths?.get(table.from) ?? null;
      const usable = stored && stored.length === content.header.length ? stored : null;
      const source = state.doc.sliceString(table.from, table.to);
      const widget = new TableWidget(table.from, source, content.header, content.align, content.rows, usable);
      found.push(Decoration.replace({ widget, block: true }).range(table.from, table.to));
    });
  }
  return found.sort((a, b) => a.from - b.from);
}

function build(state: EditorState, preview: boolean): TableDecorations {
  try {
    const decorations = Decoration.set(
      findTables(state, [{ from: 0, to: state.doc.length }], state.selection.main, preview),
      true,
    );
    return { decorations, parsedTo: syntaxTree(state).length };
  } catch (e) {
    console.error("[Quorlix] markdownWysiwygPlugin (table field) failed to build decorations:", e);
    return { decorations: Decoration.none, parsedTo: 0 };
  }
}

/** The first top-level node of `tree` that ends at `pos` or later. */
function topLevelEndingFrom(tree: Tree, pos: number): SyntaxNode | null {
  const top = tree.topNode;
  return pos <= 0 ? top.firstChild : top.childAfter(pos - 1);
}

/**
 * The start of the first top-level block after an edit that the edit left as it was (same
 * kind, same extent once mapped), or null when there is none.
 */
export function firstUnchangedBlock(
  oldTree: Tree,
  newTree: Tree,
  changes: ChangeDesc,
  oldEnd: number,
  newEnd: number,
): number | null {
  if (!oldTree.topNode.firstChild || !newTree.topNode.firstChild) return null;
  let before = topLevelEndingFrom(oldTree, oldEnd);
  let after = topLevelEndingFrom(newTree, newEnd);
  while (before && after) {
    const start = changes.mapPos(before.from, 1);
    const end = changes.mapPos(before.to, -1);
    if (
      after.from >= newEnd &&
      before.from >= oldEnd &&
      start === after.from &&
      end === after.to &&
      before.name === after.name
    )
      return after.from;
    if (end <= after.to) before = before.nextSibling;
    else after = after.nextSibling;
  }
  return null;
}

/**
 * The extent of the top-level blocks at `pos`, looking to both sides of it, and of the pieces of
 * a cut table that follow them: whether a piece reads as a table of its own depends on the
 * blocks above it.
 */
function topLevelExtent(tree: Tree, doc: Text, pos: number): Span | null {
  let extent: Span | null = null;
  for (const side of [-1, 1] as const) {
    let node: SyntaxNode | null = tree.resolve(pos, side);
    while (node?.parent && node.parent.parent) node = node.parent;
    if (!node?.parent) continue;
    const to = endOfPieces(node, doc);
    extent = extent ? { from: Math.min(extent.from, node.from), to: Math.max(extent.to, to) } : { from: node.from, to };
  }
  return extent;
}

/** Re-reads the tables in `ranges`, widened to whole blocks and whole existing tables. */
export function redoRanges(
  decorations: DecorationSet,
  state: EditorState,
  ranges: readonly Span[],
  preview: boolean,
): DecorationSet {
  const length = state.doc.length;
  const sorted = ranges
    .filter((r) => r.to >= r.from)
    .map((r) => ({ from: Math.max(0, Math.min(r.from, length)), to: Math.max(0, Math.min(r.to, length)) }))
    .sort((a, b) => a.from - b.from);
  const merged: Span[] = [];
  for (const r of sorted) {
    const last = merged[merged.length - 1];
    if (last && r.from <= last.to) last.to = Math.max(last.to, r.to);
    else merged.push({ ...r });
  }
  const tree = syntaxTree(state);
  const selection = state.selection.main;
  for (const range of merged) {
    let { from: a, to: b } = range;
    // An edit at the start of a line may end, or join, the block of the line before it (a list
    // typed under a table ends the table there), so that block is read again too.
    const lineStart = state.doc.lineAt(a).from;
    const above = lineStart > 0 ? topLevelExtent(tree, state.doc, lineStart - 1) : null;
    const atStart = topLevelExtent(tree, state.doc, a);
    const atEnd = topLevelExtent(tree, state.doc, b);
    if (above) a = Math.min(a, above.from);
    if (atStart) a = Math.min(a, atStart.from);
    if (atEnd) b = Math.max(b, atEnd.to);
    decorations.between(a, b, (from, to) => {
      a = Math.min(a, from);
      b = Math.max(b, to);
    });
    const found = findTables(state, [{ from: a, to: b }], selection, preview);
    for (const d of found) {
      a = Math.min(a, d.from);
      b = Math.max(b, d.to);
    }
    const lo = a;
    const hi = b;
    // A table whose text went away in one edit (cut, undo, replace all) leaves its widget mapped
    // to an empty range, which no table ever has: those go too, at the edges of the range as well.
    decorations = decorations.update({
      filterFrom: lo,
      filterTo: hi,
      filter: (from, to) => (from === to ? from < lo || from > hi : !(from < hi && to > lo)),
      add: found,
    });
  }
  return decorations;
}

function update(value: TableDecorations, tr: Transaction, preview: boolean): TableDecorations {
  const oldTree = syntaxTree(tr.startState);
  const newTree = syntaxTree(tr.state);
  const effects = tr.effects.filter((e) => e.is(setTableWidths));
  if (!tr.docChanged && !tr.selection && oldTree === newTree && effects.length === 0) return value;
  try {
    const ranges: Span[] = effects.map((e) => ({ from: e.value.from, to: e.value.from }));
    let parsedTo = Math.min(tr.changes.mapPos(value.parsedTo, -1), newTree.length);
    let decorations = value.decorations;
    if (tr.docChanged) {
      decorations = decorations.map(tr.changes);
      let start = Infinity;
      let oldEnd = -1;
      let newEnd = -1;
      tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
        start = Math.min(start, fromB);
        oldEnd = Math.max(oldEnd, toA);
        newEnd = Math.max(newEnd, toB);
      });
      const unchanged = firstUnchangedBlock(oldTree, newTree, tr.changes, oldEnd, newEnd);
      if (unchanged !== null) {
        ranges.push({ from: start, to: unchanged });
      } else {
        parsedTo = Math.min(parsedTo, start);
        // The block at the change is redone even when the parsed part ends right there (a
        // deletion at the end of the text leaves nothing after the change to redo).
        ranges.push({ from: start, to: start });
      }
    } else if (oldTree !== newTree) {
      parsedTo = Math.min(parsedTo, oldTree.length);
    }
    if (newTree.length > parsedTo) {
      ranges.push({ from: parsedTo, to: newTree.length });
      parsedTo = newTree.length;
    }
    // A table that the selection enters shows its source; one it leaves, its widget.
    const before = tr.startState.selection.main;
    ranges.push({ from: tr.changes.mapPos(before.from, -1), to: tr.changes.mapPos(before.to, 1) });
    const now = tr.state.selection.main;
    ranges.push({ from: now.from, to: now.to });
    return { decorations: redoRanges(decorations, tr.state, ranges, preview), parsedTo };
  } catch (e) {
    console.error("[Quorlix] markdownWysiwygPlugin (table field) incremental update failed, rebuilding:", e);
    return build(tr.state, preview);
  }
}

function tableDecorationsFieldFor(preview: boolean): StateField<TableDecorations> {
  return StateField.define<TableDecorations>({
    create: (state) => build(state, preview),
    update: (value, tr) => update(value, tr, preview),
    provide: (field) => EditorView.decorations.from(field, (value) => value.decorations),
  });
}

// One field per preview flag for the whole page, so cached and fresh states share them.
const editingField = tableDecorationsFieldFor(false);
const previewField = tableDecorationsFieldFor(true);

/** The table decorations field for the preview flag. */
export function tableDecorationsField(preview: boolean): StateField<TableDecorations> {
  return preview ? previewField : editingField;
}

/** A fresh build of the field's decorations, for comparing with the incremental ones. */
export function buildTableDecorations(state: EditorState, preview: boolean): TableDecorations {
  return build(state, preview);
}
