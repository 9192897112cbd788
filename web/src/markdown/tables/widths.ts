// Column widths of resized tables: kept in the editor state only, keyed by the table's first
// position, and following the edits around them.
import { MapMode, StateEffect, StateField } from "@codemirror/state";

/** The narrowest a dragged column may become, in px. */
export const minColumnWidth = 32;

export type TableWidths = ReadonlyMap<number, readonly number[]>;

/** Sets the widths of the table that starts at `from`; null returns it to automatic widths. */
export const setTableWidths = StateEffect.define<{ from: number; widths: readonly number[] | null }>({
  map: (value, mapping) => ({ from: mapping.mapPos(value.from, 1), widths: value.widths }),
});

const noWidths: TableWidths = new Map();

export const tableWidthsField = StateField.define<TableWidths>({
  create: () => noWidths,
  update(value, tr) {
    let next = value;
    if (tr.docChanged && value.size > 0) {
      const moved = new Map<number, readonly number[]>();
      for (const [from, widths] of value) {
        // Text typed right at a table's start lands above it; a deletion across the start
        // takes the table's identity with it.
        const to = tr.changes.mapPos(from, 1, MapMode.TrackDel);
        if (to !== null) moved.set(to, widths);
      }
      next = moved;
    }
    for (const effect of tr.effects) {
      if (!effect.is(setTableWidths)) continue;
      const changed = new Map(next);
      if (effect.value.widths) changed.set(effect.value.from, effect.value.widths);
      else changed.delete(effect.value.from);
      next = changed;
    }
    return next;
  },
});
