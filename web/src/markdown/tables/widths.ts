// Column widths of resized tables: kept in the editor state only, keyed by the table's first
// position, and following the edits around them.
import { MapMode, StateEffect, StateField } from "@codemirror/state";

/** The narrowest a dragged column may become, in px. */
export const minColumnWidth = 32;

/**
 * Words longer than this, in characters, count as long unbroken text (addresses, paths, hashes),
 * which may wrap anywhere; shorter ones are ordinary words, kept whole by automatic widths.
 */
export const longWordLength = 24;

/**
 * The least width of each column at automatic widths, in characters: its longest ordinary word.
 * The cells wrap anywhere, so that long unbroken text does not force the table wider than the
 * editor; without this floor the browser then shrinks a column of short words beside it to one
 * letter a line.
 */
export function columnWordWidths(header: readonly string[], rows: readonly (readonly string[])[]): number[] {
  const widths = header.map((text) => longestOrdinaryWord(text));
  for (const row of rows)
    for (let column = 0; column < widths.length && column < row.length; column++)
      widths[column] = Math.max(widths[column], longestOrdinaryWord(row[column]));
  return widths;
}

function longestOrdinaryWord(text: string): number {
  let longest = 0;
  // Lines break at spaces, never at the no-break ones, which hold their neighbours together.
  for (const word of text.split(/[^\S\u00a0\u2007\u202f]+/)) {
    // Counted in characters, not UTF-16 units; a word of more units than two per character
    // allows is long whatever it holds, and is not spread into characters.
    if (word.length > 2 * longWordLength) continue;
    const length = [...word].length;
    if (length <= longWordLength && length > longest) longest = length;
  }
  return longest;
}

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
