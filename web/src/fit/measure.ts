// Measuring boxes: where a node reaches across the page, a table's columns, a block's first lines.
import { D, E, H, N, computed, get, kind, px, rect } from "./dom";
import type { Extent, Layout } from "./layout";

// Where a node and everything in it lies across the page: an element's box, the text of every
// line in it (which may stick out on either side, out of reach of scrollWidth), and what
// scrolling would reach on the side its direction opens.
export const extent = (L: Layout, node: Node, withBox: boolean): Extent => {
  const element = node.nodeType === Node.ELEMENT_NODE;
  const box = element ? rect(node as Element) : null;
  let left = withBox && box ? box.left : Infinity, right = withBox && box ? box.right : -Infinity;
  const range = D.createRange.call(document);
  range.selectNodeContents(node);
  const text = range.getBoundingClientRect();
  if (text.width || text.height) {
    left = Math.min(left, text.left);
    right = Math.max(right, text.right);
  }
  if (box) {
    const scroll = get(E, 'scrollWidth', node);
    if (scroll > get(E, 'clientWidth', node) + L.slack) {
      if (computed(node).direction === 'rtl') left = Math.min(left, box.right - scroll);
      else right = Math.max(right, box.left + scroll);
    }
  }
  if (left > right) return { left: L.lo, right: L.lo, box };
  return { left, right, box };
};

// How far right a node reaches once the blocks are shrunk. Layout overflow, and so
// scrollWidth, still counts a scaled block at its full width: it is measured by its boxes and
// lines alone, and the blocks that hold one by what they hold.
export const reach = (L: Layout, node: Node): number => {
  if (node.nodeType !== Node.ELEMENT_NODE) return node.nodeType === Node.TEXT_NODE ? extent(L, node, false).right : -Infinity;
  if (L.scaled.has(node)) {
    const range = D.createRange.call(document);
    range.selectNodeContents(node);
    return Math.max(rect(node).right, range.getBoundingClientRect().right);
  }
  if (!L.holding.has(node)) return extent(L, node, true).right;
  let right = rect(node).right;
  for (let child = get(N, 'firstChild', node); child; child = get(N, 'nextSibling', child)) right = Math.max(right, reach(L, child));
  return right;
};

// The width of each column of a table, read from its first cell that spans no other (a column
// is as wide in every row); undefined for a column that has none.
export const columnWidths = (table: Element) => {
  const widths: (number | undefined)[] = [];
  for (const row of get(HTMLTableElement.prototype, 'rows', table)) {
    let column = 0;
    for (const cell of get(HTMLTableRowElement.prototype, 'cells', row)) {
      const span = get(HTMLTableCellElement.prototype, 'colSpan', cell);
      if (span === 1 && widths[column] === undefined) widths[column] = rect(cell).width;
      column += span;
    }
  }
  return widths;
};

// Each column's longest word: its width in the table laid out as narrow as it goes. Tables
// are measured together, in one layout.
export const narrowestOf = (tables: Element[]) => {
  const was = tables.map((table) => {
    const css = get(H, 'style', table);
    const kept: [string, string] = [css.getPropertyValue('width'), css.getPropertyPriority('width')];
    css.setProperty('width', '0px', 'important');
    return kept;
  });
  const needs = tables.map(columnWidths);
  tables.forEach((table, i) => {
    const css = get(H, 'style', table), [width, priority] = was[i];
    if (width) css.setProperty('width', width, priority); else css.removeProperty('width');
  });
  return needs;
};

// Each column's most lines of text in a cell, read from the layout as it is.
export const columnLines = (table: Element, range: Range) => {
  const line = px(computed(table).lineHeight) || px(computed(table).fontSize) * 1.2;
  const most: number[] = [];
  for (const row of get(HTMLTableElement.prototype, 'rows', table)) {
    let column = 0;
    for (const cell of get(HTMLTableRowElement.prototype, 'cells', row)) {
      const span = get(HTMLTableCellElement.prototype, 'colSpan', cell);
      if (span === 1) {
        range.selectNodeContents(cell);
        most[column] = Math.max(most[column] || 0, range.getBoundingClientRect().height / line);
      }
      column += span;
    }
  }
  return most;
};

// The one picture a block is made of (an image, alone or in a paragraph or link of its own),
// which printing keeps whole; null for any other block.
export const picture = (block: Element): Element | null => {
  if (block.localName === 'img') return block;
  if (kind(block) !== 'block' || /\S/.test(get(N, 'textContent', block))) return null;
  const found = E.querySelectorAll.call(block, 'img, svg, video, canvas');
  return found.length === 1 ? found[0] : null;
};

// Where the first lines of a block end: its first two lines of text, or a table's first row
// after its header. Null for a block with no text.
export const firstLines = (block: Element): number | null => {
  if (kind(block) === 'table') {
    const rows: HTMLTableRowElement[] = Array.from(get(HTMLTableElement.prototype, 'rows', block));
    const row = rows.find((r) => get(N, 'parentElement', r).localName !== 'thead') || rows[0];
    return row ? rect(row).bottom : null;
  }
  const walker = D.createTreeWalker.call(document, block, NodeFilter.SHOW_TEXT);
  const range = D.createRange.call(document);
  const tops: number[] = [];
  let bottom: number | null = null;
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    if (!/\S/.test(get(CharacterData.prototype, 'data', t))) continue;
    range.selectNodeContents(t);
    for (const r of range.getClientRects()) {
      if (!r.height) continue;
      if (!tops.some((y) => Math.abs(y - r.top) < 2)) {
        if (tops.length === 2) return bottom;
        tops.push(r.top);
      }
      bottom = Math.max(bottom === null ? -Infinity : bottom, r.bottom);
    }
  }
  return bottom;
};
