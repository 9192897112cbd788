// Cutting a block taller than a page into pieces.
import { cut } from "./decide";
import { D, E, H, N, computed, get, kind, px, rect } from "./dom";
import type { Plan } from "./layout";

// Where a block taller than a page may be cut: between the rows of a table (its header rows
// repeat on every piece), the lines of preformatted text, or the blocks a block holds. Each
// piece is laid out as the block was and must fit on a page at the block's scale; the first
// fits in `first` where that is given (what is left of the page the block begins on). Null
// where it can be cut nowhere: a block whose own lines of text are too wide, an image, a table
// whose cells span rows, or one row or line taller than a page.
export const units = (element: Element, tall: number, lead: number, first: number): Plan | null => {
  const budget = tall * 0.96;
  const what = kind(element);
  if (what === 'table') {
    const all: HTMLTableRowElement[] = Array.from(get(HTMLTableElement.prototype, 'rows', element));
    const head = all.filter((row) => get(N, 'parentElement', row).localName === 'thead');
    const rows = all.filter((row) => !head.includes(row));
    if (!rows.length || E.querySelector.call(element, 'caption, [rowspan]:not([rowspan="1"])') !== null) return null;
    const frame = head.reduce((sum, row) => sum + get(H, 'offsetHeight', row), 0) +
      get(H, 'offsetHeight', element) - all.reduce((sum, row) => sum + get(H, 'offsetHeight', row), 0);
    return plannedCut(rows.map((row) => get(H, 'offsetHeight', row)), budget - frame, rows, lead, first - frame, frame);
  }
  if (element.localName === 'pre') {
    const text = get(N, 'textContent', element).replace(/\n$/, '');
    const lines = text.split('\n').length;
    const s = computed(element);
    const frame = px(s.paddingTop) + px(s.paddingBottom) + px(s.borderTopWidth) + px(s.borderBottomWidth);
    const each = (get(H, 'offsetHeight', element) - frame) / lines;
    return plannedCut(new Array(lines).fill(each), budget - frame, null, lead, first - frame, frame);
  }
  if (what === 'block') {
    const children: Element[] = [];
    for (let child = get(N, 'firstChild', element); child; child = get(N, 'nextSibling', child)) {
      if (child.nodeType === Node.TEXT_NODE && !/\S/.test(get(N, 'textContent', child))) continue;
      if (child.nodeType === Node.COMMENT_NODE) continue;
      if (child.nodeType !== Node.ELEMENT_NODE || kind(child) === 'line') return null;
      children.push(child);
    }
    if (children.length < 2) return null;
    const heights = children.map((child, i) => {
      const next = children[i + 1];
      return next ? rect(next).top - rect(child).top : rect(element).bottom - rect(child).top;
    });
    return plannedCut(heights, budget, children, lead, first, 0);
  }
  return null;
};
// The cut of a block's units (table rows, lines, blocks) with the nodes it moves.
const plannedCut = (heights: number[], budget: number, nodes: Node[] | null, lead: number, first: number, frame: number): Plan | null => {
  const planned = cut(heights, budget, lead, first, frame);
  return planned && { ...planned, nodes };
};

// Cuts a block into the pieces planned: each a shallow copy of the block (a table with its
// width and columns and its header repeated) holding its share, in order; the block itself
// keeps the last share, and a table its largest (a row moved to a copy is styled and laid out
// anew, which for two hundred tables was most of the time their cuts took). `what` is the
// block's kind. Gives the pieces in order.
export const split = (element: Element, plan: Plan, width: number, what: string) => {
  const doc = document;
  const parts: Node[] = [];
  const parent = get(N, 'parentNode', element);
  const before = (node: Node) => N.insertBefore.call(parent, node, element);
  const { pieces } = plan, nodes = plan.nodes!;
  if (what === 'table') {
    // Every piece is as wide as the table was, so that one scale fits them all.
    get(H, 'style', element).setProperty('width', width + 'px', 'important');
    const head = E.querySelector.call(element, 'thead');
    const piece = (rows: Node[]) => {
      const table = N.cloneNode.call(element, false);
      E.removeAttribute.call(table, 'id');
      for (let child = get(N, 'firstChild', element); child; child = get(N, 'nextSibling', child))
        if (child.nodeType === Node.ELEMENT_NODE && /^(colgroup|col)$/.test(child.localName)) N.appendChild.call(table, N.cloneNode.call(child, true));
      if (head) N.appendChild.call(table, N.cloneNode.call(head, true));
      const tbody = D.createElement.call(doc, 'tbody');
      N.appendChild.call(table, tbody);
      for (const row of rows) N.appendChild.call(tbody, row);
      return table;
    };
    const stays = pieces.indexOf(Math.max(...pieces)), after = get(N, 'nextSibling', element);
    let at = 0;
    pieces.forEach((count, i) => {
      const rows = nodes.slice(at, at += count);
      if (i === stays) {
        parts.push(element);
        return;
      }
      const table = piece(rows);
      N.insertBefore.call(parent, table, i < stays ? element : after);
      parts.push(table);
    });
    return parts;
  } else if (element.localName === 'pre') {
    // Lines are cut with ranges, so that the markup around them (highlighting) is cut too.
    for (const count of pieces.slice(0, -1)) {
      const walker = D.createTreeWalker.call(doc, element, NodeFilter.SHOW_TEXT);
      let left = count, end = null;
      for (let t = walker.nextNode(); t && !end; t = walker.nextNode()) {
        const data = get(CharacterData.prototype, 'data', t);
        for (let i = data.indexOf('\n'); i >= 0; i = data.indexOf('\n', i + 1))
          if (--left === 0) { end = [t, i + 1]; break; }
      }
      if (!end) break;
      const range = D.createRange.call(doc);
      range.setStart(element, 0);
      range.setEnd(end[0], end[1]);
      const pre = N.cloneNode.call(element, false);
      N.appendChild.call(pre, range.extractContents());
      before(pre);
      parts.push(pre);
    }
  } else {
    let at = 0;
    for (const count of pieces.slice(0, -1)) {
      const block = N.cloneNode.call(element, false);
      E.removeAttribute.call(block, 'id');
      for (const child of nodes.slice(at, at + count)) N.appendChild.call(block, child);
      at += count;
      before(block);
      parts.push(block);
    }
  }
  parts.push(element);
  return parts;
};
