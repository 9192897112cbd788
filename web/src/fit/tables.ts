// Tables: their type, their long words and their columns.
import { GENTLE, columnRoom, leastColumn, smallerType, squeezesSentences } from "./decide";
import { D, E, H, N, computed, get, px, rect } from "./dom";
import { type Layout, fitRules } from "./layout";
import { columnLines, columnWidths, extent, narrowestOf } from "./measure";

// A table whose type is set once is not made smaller again: what still sticks out is shrunk
// whole. The type, not a scale of the table's image: the table is laid out anew across the
// page's width and printed as any other, where a scaled one had a box of its own to hold it,
// moved whole to the next page, and the pages after it worked out anew.
const smaller = (L: Layout, table: Element, need: (number | undefined)[]) => {
  const factor = smallerType(need, L.hi - L.lo);
  if (factor === null) return false;
  typeOf(L, table, factor);
  return true;
};
const typeOf = (L: Layout, table: Element, factor: number) => {
  // In half pixels: every size of a font is set up apart, each of its words measured anew, and
  // two hundred tables of as many sizes took a third of a second more.
  const size = Math.floor(px(computed(table).fontSize) * factor * 2) / 2;
  get(H, 'style', table).setProperty('font-size', size + 'px', 'important');
  L.typed.add(table);
};

// The tables of the body that only need a smaller type get it first, all measured in one
// layout: a document of two hundred such tables then has nothing left that sticks out, and is
// neither laid out again under the reflow rules nor searched block by block. A table holding
// preformatted text is measured under the reflow rules, which wrap it.
export const typeTables = (L: Layout) => {
  const doc = document;
  const tables = Array.from(D.querySelectorAll.call(doc, 'body > table'))
    .filter((table) => get(E, 'scrollWidth', table) > L.hi - L.lo + L.slack && E.querySelector.call(table, 'pre') === null);
  const needs = narrowestOf(tables);
  tables.forEach((table, i) => smaller(L, table, needs[i]));
  // On paper, a table that fits but whose columns of whole words (keys, types, values) leave the
  // columns of sentences (whose longest runs to four lines or more) under a third of its width
  // takes the smaller type too: its sentences ran a few words a line, a row a quarter of a page
  // high, and a reference of two hundred such tables printed nearly three times the pages of the
  // same words as lists. A table the user sized in the editor keeps its widths and its type.
  if (!L.print) return;
  const fitting = Array.from(D.querySelectorAll.call(doc, 'body > table'))
    .filter((table) => !L.typed.has(table) && E.querySelector.call(table, 'pre, colgroup.quorlix-widths') === null &&
      get(E, 'scrollWidth', table) <= L.hi - L.lo + L.slack);
  // Read from the layout as it is, before anything changes: measuring the tables laid out
  // another way would cost a layout of the whole document.
  const range = D.createRange.call(doc);
  const sentences = fitting.map((table) => columnLines(table, range));
  const natural = fitting.map(columnWidths);
  fitting.forEach((table, i) => {
    if (squeezesSentences(natural[i], sentences[i])) typeOf(L, table, GENTLE);
  });
};

// A table too wide first breaks its long words, those a column could never hold (wider than
// both an equal share of the room and a quarter of it, as a link or a key is), and no others:
// the table is laid out from each cell's narrowest width, and a cell allowed to break all its
// words has next to none, so that its column, ordinary words and all, would be squeezed while
// the others keep room to spare. A column holding such a word gets a least width of its own
// (below), so that a link does not wrap every few characters; a table that still does not fit
// is shrunk, its words as they are now.
export const breakCells = (L: Layout, table: Element) => {
  if (L.typed.has(table)) return extent(L, table, true);
  const doc = document, room = L.hi - L.lo;
  let columns = 1;
  for (const row of get(HTMLTableElement.prototype, 'rows', table))
    columns = Math.max(columns, get(HTMLTableRowElement.prototype, 'cells', row).length);
  const share = Math.max(room / columns, room / 4);
  const need = narrowestOf([table])[0];
  if (smaller(L, table, need)) return extent(L, table, true);
  const allowed = columnRoom(need, room);
  // Every width is read before any cell changes, so that the table is laid out once, not
  // once per cell. Only a cell as wide as a long word can hold one; its runs of a few
  // characters and more are measured.
  const range = D.createRange.call(doc);
  const found: { cell: Element; frame: number; t: Node; start: number; end: number; width: number; column: number }[] = [];
  for (const cell of E.querySelectorAll.call(table, 'td, th')) {
    const most = Math.max(share, allowed[get(HTMLTableCellElement.prototype, 'cellIndex', cell)] || 0);
    if (rect(cell).width <= most) continue;
    const s = computed(cell);
    const frame = px(s.paddingLeft) + px(s.paddingRight) + px(s.borderLeftWidth) + px(s.borderRightWidth);
    const limit = most - frame;
    const walker = D.createTreeWalker.call(doc, cell, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const data = get(CharacterData.prototype, 'data', t);
      for (const m of data.matchAll(/\S{6,}/g)) {
        range.setStart(t, m.index);
        range.setEnd(t, m.index + m[0].length);
        const width = range.getBoundingClientRect().width;
        if (width > limit) found.push({ cell, frame, t, start: m.index!, end: m.index! + m[0].length, width, column: 0 });
      }
    }
  }
  if (!found.length) return extent(L, table, true);
  // The widest long word of each column that holds one.
  const widest = new Map<number, number>();
  for (const item of found) {
    item.column = get(HTMLTableCellElement.prototype, 'cellIndex', item.cell);
    widest.set(item.column, Math.max(widest.get(item.column) || 0, item.width));
  }
  fitRules(L);
  // From the end of each text, so that the places found before stay where they were.
  for (const { t, start, end } of found.reverse()) {
    range.setStart(t, start);
    range.setEnd(t, end);
    const span = D.createElement.call(doc, 'span');
    E.setAttribute.call(span, 'class', 'quorlix-long');
    range.surroundContents(span);
  }
  // Such a column is at least an equal share of the room wide, and such columns together a
  // quarter of it; and wide enough for its widest long word to wrap onto a few lines, up to half
  // the room between them.
  const least = new Map<Element, number>();
  for (const { cell, column, frame } of found) least.set(cell, leastColumn(room, columns, widest.size, widest.get(column)!, frame));
  for (const [cell, width] of least) get(H, 'style', cell).setProperty('min-width', width + 'px', 'important');
  return extent(L, table, true);
};

// A table cut into pieces keeps its columns: each piece is laid out with the widths the whole
// table had, not with those its own rows would ask for.
export const columns = (table: Element): number[] | null => {
  if (E.querySelector.call(table, ':scope > colgroup, :scope > col') !== null) return null;
  const widths = columnWidths(table);
  return !widths.length || widths.includes(undefined) ? null : (widths as number[]);
};
export const freeze = (table: Node, widths: number[]) => {
  const group = D.createElement.call(document, 'colgroup');
  for (const width of widths) {
    const col = D.createElement.call(document, 'col');
    get(H, 'style', col).setProperty('width', width + 'px', 'important');
    N.appendChild.call(group, col);
  }
  N.insertBefore.call(table, group, get(N, 'firstChild', table));
  get(H, 'style', table).setProperty('table-layout', 'fixed', 'important');
};
