// The print fit: it runs in the export view, in a script world of its own, before a document
// prints or becomes an image. The program puts this file's build into itself and calls fit() with
// the paper's measures, then (for an image) refit() once the view has the image's size.
//
// The document's named elements (an <img name="body">, say) shadow its properties, so the DOM is
// reached through the prototypes' own getters and methods.
import { type Cut, GENTLE, columnRoom, cut, headingRuns, heldWithFirstLines, introHeldWithBlock, isIntro, keptWithHeading, leastColumn, pictureCap, runStart, smallerType,
  squeezesSentences, usefulFirstPiece } from "./decide";

export interface FitOptions {
  // For paper (true) or an image.
  print: boolean;
  // The layout's width and a page's height, in CSS px.
  width: number;
  page: number;
  // The least scale a block is shrunk to: body text half a point high.
  least: number;
  // Layout widths are fractional and measured widths whole: this much more is still a fit.
  slack: number;
  // The rules the renderings take where something is too wide for the layout.
  reflow: string;
}

// Where a node and everything in it lies across the page, and its own box.
interface Extent {
  left: number;
  right: number;
  box: DOMRect | null;
}
// Where a block is cut: a cut's pieces and the nodes (rows, blocks) they share.
interface Plan extends Cut {
  nodes: Node[] | null;
}
// A block to place on the pages: its scale, and the point it is shrunk about.
interface Later {
  element: Element;
  scale: number;
  anchor: number;
}
// A block that sticks out: where it lies, and (once planned) its scale, height and cuts.
interface Wide extends Later {
  x: Extent;
  height: number;
  units: Plan | null;
}
// A heading held with what follows by an empty block before it: the node the block goes before,
// the node pulled up over it, their height and the margin above them.
type Ghost = [Element, Element, number, string];
// Where the next copy of the page begins, and for a table still to be cut, how.
interface Resume {
  node: Node;
  page: number;
  skip?: number;
  widths?: number[] | null;
  across?: number;
}
type Change = (() => void) & { element?: Element; kept?: boolean };

// It lays the page out as the rendering will (for print: the page's print rules in force, the
// body spread over the layout width), lets long words break, and shrinks alone each block that
// still sticks out of the body's content box on either side. It answers the width the page then
// needs: the layout width or less when everything fits, more when something does not (a block
// that would need less than the least scale is left as it is and its width answered, so that the
// caller refuses the document rather than cut the block).
export function fit(options: FitOptions): number {
  const { print: PRINT, width: WIDTH, page: PAGE, least: LEAST, slack: SLACK, reflow: REFLOW } = options;
  const D = Document.prototype, N = Node.prototype, E = Element.prototype, H = HTMLElement.prototype;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  const get = (proto: object, name: string, object: unknown): any => Object.getOwnPropertyDescriptor(proto, name)!.get!.call(object);
  const doc = document;
  const root = get(D, 'documentElement', doc);
  const head = get(D, 'head', doc) || root;
  const style = (text: string): HTMLStyleElement => {
    const element = D.createElement.call(doc, 'style');
    N.appendChild.call(element, D.createTextNode.call(doc, text));
    return N.appendChild.call(head, element) as HTMLStyleElement;
  };
  const computed = (element: Node) => getComputedStyle(element as Element);

  if (PRINT) {
    // The page's own rules as printing reads them: a media query list is rewritten to what it
    // means on paper, so the screen layout measured here is the printed one, and printing
    // itself reads the same.
    const onPaper = (text: string) => {
      const kept = [];
      for (const query of text.split(',')) {
        const q = query.trim();
        const m = /^(not\s+|only\s+)?([a-z-]+)(\s+and\s+([\s\S]*))?$/i.exec(q);
        if (!m || /^(and|not|only)$/i.test(m[2])) { kept.push(q); continue; }
        const printed = /^(print|all)$/i.test(m[2]), rest = m[4];
        if (/^not/i.test(m[1] || '')) {
          if (!printed) kept.push('all');
          else if (rest) kept.push('not all and ' + rest);
        } else if (printed) {
          kept.push(rest ? 'all and ' + rest : 'all');
        }
      }
      return kept.length ? kept.join(', ') : 'not all';
    };
    const rewrite = (media: MediaList) => {
      const text = media.mediaText;
      if (!text) return;
      const paper = onPaper(text);
      if (paper !== text) media.mediaText = paper;
    };
    const rules = (list: CSSRuleList) => {
      for (const rule of list) {
        if (rule instanceof CSSMediaRule) rewrite(rule.media);
        if (rule instanceof CSSImportRule) {
          rewrite(rule.media);
          if (rule.styleSheet) sheet(rule.styleSheet);
        } else if ('cssRules' in rule) {
          rules((rule as CSSGroupingRule).cssRules);
        }
      }
    };
    const sheet = (s: CSSStyleSheet) => {
      try { rewrite(s.media); rules(s.cssRules); } catch (e) { /* a sheet of another origin stays as it is */ }
    };
    for (const s of get(D, 'styleSheets', doc)) sheet(s);
    // A document of no height prints no page at all; it is one blank page. Content of any
    // height is taller than this, so no other document gains a page.
    style('html { min-height: 1px !important; }');
  }
  // A reader of paper or an image cannot open what is folded: every disclosure is open.
  for (const details of D.querySelectorAll.call(doc, 'details')) E.setAttribute.call(details, 'open', '');
  // An image that failed to load (an address that does not answer, an empty or unreadable file)
  // is drawn by the fit itself: a frame holding its alternative text, as a browser shows it, so
  // that its words reach the paper; WebKit drew a frame with a "?" and no words where the frame
  // was smaller than the text. The frame keeps the box the image was given (a width or a height
  // set on it), grown where its words need more; an image given no size is as wide as its words.
  // It is an ordinary box, laid out and printed alike, where the engine's own drawing was not
  // what the fit measured.
  const drawMissing = () => {
    const I = HTMLImageElement.prototype;
    const missing: [HTMLImageElement, string, DOMRect | null][] = [];
    for (const img of D.querySelectorAll.call(doc, 'img') as NodeListOf<HTMLImageElement>) {
      const alt = E.getAttribute.call(img, 'alt') || '';
      if (!/\S/.test(alt) || !get(I, 'complete', img) || get(I, 'naturalWidth', img) > 0 || get(I, 'naturalHeight', img) > 0) continue;
      const css = get(H, 'style', img);
      const sized = E.hasAttribute.call(img, 'width') || E.hasAttribute.call(img, 'height') || css.getPropertyValue('width') || css.getPropertyValue('height');
      missing.push([img, alt, sized ? rect(img) : null]);
    }
    // Every size is read before any image is replaced, so that the page is laid out once.
    for (const [img, alt, box] of missing) {
      const frame = D.createElement.call(doc, 'span');
      E.setAttribute.call(frame, 'class', 'quorlix-missing');
      E.setAttribute.call(frame, 'role', 'img');
      N.appendChild.call(frame, D.createTextNode.call(doc, alt));
      const css = get(H, 'style', frame);
      // Its baseline is its bottom edge, as an image's is, so that the line around it lies as it did.
      const rules: [string, string][] = [['display', 'inline-block'], ['box-sizing', 'border-box'], ['overflow', 'hidden'],
        ['vertical-align', 'baseline'], ['max-width', '100%'], ['border', '1px solid #c0c0c0'], ['padding', '0 2px'],
        ['overflow-wrap', 'anywhere'], ['line-height', '1.2'], ['text-align', 'start'], ['text-indent', '0'], ['break-inside', 'avoid']];
      if (box) rules.push(['width', box.width + 'px'], ['min-height', box.height + 'px']);
      for (const [name, value] of rules) css.setProperty(name, value, 'important');
      N.replaceChild.call(get(N, 'parentNode', img), frame, img);
    }
  };
  const body = get(D, 'body', doc);
  if (!body) return WIDTH;
  const probe = PRINT ? style('html { width: ' + WIDTH + 'px !important; } ' +
    'body { max-width: none !important; margin: 0 !important; padding: 0 !important; }') : null;
  const scrolls = (element: Element) => get(E, 'scrollWidth', element) > get(E, 'clientWidth', element) + SLACK;
  // A page with nothing set right to left can only stick out to the right, which the body's
  // scroll width tells at once (and a code block's, which scrolls on screen): measuring every
  // line of a long document, or laying it out again under the reflow rules, takes a while.
  const styles = Array.from(D.querySelectorAll.call(doc, 'style'), (element) => get(N, 'textContent', element)).join(' ');
  const leftward = D.querySelector.call(doc, '[dir]:not([dir="ltr" i]), [style*="direction" i], bdo') !== null || /direction/i.test(styles);

  // The rules of what the fit itself changes: the holders of shrunk blocks show no scroll bars,
  // and a table's long words break anywhere.
  let fitted: HTMLStyleElement | null = null;
  const fitRules = () => fitted || (fitted = style('.quorlix-fit::-webkit-scrollbar { display: none !important; } ' +
    '.quorlix-long { overflow-wrap: anywhere !important; word-break: normal !important; }'));
  const rect = (element: Node): DOMRect => E.getBoundingClientRect.call(element as Element);
  const px = (value: string) => parseFloat(value) || 0;
  // The inner edges of an element's box: what is in it must fit between them.
  const content = (element: Element) => {
    const r = rect(element), s = computed(element);
    return { left: r.left + px(s.borderLeftWidth) + px(s.paddingLeft), right: r.right - px(s.borderRightWidth) - px(s.paddingRight) };
  };
  drawMissing();
  let lo = 0, hi = 0, page = PAGE;
  const measureBody = () => ({ left: lo, right: hi } = content(body));
  measureBody();
  const outside = (x: { left: number; right: number }) => x.left < lo - SLACK || x.right > hi + SLACK;

  // Where a node and everything in it lies across the page: an element's box, the text of every
  // line in it (which may stick out on either side, out of reach of scrollWidth), and what
  // scrolling would reach on the side its direction opens.
  const extent = (node: Node, withBox: boolean): Extent => {
    const element = node.nodeType === Node.ELEMENT_NODE;
    const box = element ? rect(node as Element) : null;
    let left = withBox && box ? box.left : Infinity, right = withBox && box ? box.right : -Infinity;
    const range = D.createRange.call(doc);
    range.selectNodeContents(node);
    const text = range.getBoundingClientRect();
    if (text.width || text.height) {
      left = Math.min(left, text.left);
      right = Math.max(right, text.right);
    }
    if (box) {
      const scroll = get(E, 'scrollWidth', node);
      if (scroll > get(E, 'clientWidth', node) + SLACK) {
        if (computed(node).direction === 'rtl') left = Math.min(left, box.right - scroll);
        else right = Math.max(right, box.left + scroll);
      }
    }
    if (left > right) return { left: lo, right: lo, box };
    return { left, right, box };
  };

  // The width of each column of a table, read from its first cell that spans no other (a column
  // is as wide in every row); undefined for a column that has none.
  const columnWidths = (table: Element) => {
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
  const narrowestOf = (tables: Element[]) => {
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
  const narrowest = (table: Element) => narrowestOf([table])[0];
  // A table whose type is set once is not made smaller again: what still sticks out is shrunk
  // whole. The type, not a scale of the table's image: the table is laid out anew across the
  // page's width and printed as any other, where a scaled one had a box of its own to hold it,
  // moved whole to the next page, and the pages after it worked out anew.
  const typed = new Set<Element>();
  const smaller = (table: Element, need: (number | undefined)[]) => {
    const factor = smallerType(need, hi - lo);
    if (factor === null) return false;
    typeOf(table, factor);
    return true;
  };
  const typeOf = (table: Element, factor: number) => {
    // In half pixels: every size of a font is set up apart, each of its words measured anew, and
    // two hundred tables of as many sizes took a third of a second more.
    const size = Math.floor(px(computed(table).fontSize) * factor * 2) / 2;
    get(H, 'style', table).setProperty('font-size', size + 'px', 'important');
    typed.add(table);
  };

  // A table too wide first breaks its long words, those a column could never hold (wider than
  // both an equal share of the room and a quarter of it, as a link or a key is), and no others:
  // the table is laid out from each cell's narrowest width, and a cell allowed to break all its
  // words has next to none, so that its column, ordinary words and all, would be squeezed while
  // the others keep room to spare. A column holding such a word gets a least width of its own
  // (below), so that a link does not wrap every few characters; a table that still does not fit
  // is shrunk, its words as they are now.
  const breakCells = (table: Element) => {
    if (typed.has(table)) return extent(table, true);
    let columns = 1;
    for (const row of get(HTMLTableElement.prototype, 'rows', table))
      columns = Math.max(columns, get(HTMLTableRowElement.prototype, 'cells', row).length);
    const share = Math.max((hi - lo) / columns, (hi - lo) / 4);
    const need = narrowest(table);
    if (smaller(table, need)) return extent(table, true);
    const allowed = columnRoom(need, hi - lo);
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
    if (!found.length) return extent(table, true);
    // The widest long word of each column that holds one.
    const widest = new Map<number, number>();
    for (const item of found) {
      item.column = get(HTMLTableCellElement.prototype, 'cellIndex', item.cell);
      widest.set(item.column, Math.max(widest.get(item.column) || 0, item.width));
    }
    fitRules();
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
    for (const { cell, column, frame } of found) least.set(cell, leastColumn(hi - lo, columns, widest.size, widest.get(column)!, frame));
    for (const [cell, width] of least) get(H, 'style', cell).setProperty('min-width', width + 'px', 'important');
    return extent(table, true);
  };

  const kind = (element: Node) => {
    const display = computed(element).display;
    if (display === 'table') return 'table';
    if (display === 'block' || display === 'flow-root' || display === 'list-item') return 'block';
    if (display === 'none' || display === 'contents' || display.startsWith('inline')) return 'line';
    return 'other';
  };

  // The blocks that stick out, measured before anything is shrunk. A block whose own lines fit
  // hands the work down to the blocks in it that stick out; anything else is shrunk whole, with
  // all it holds, so that nothing is shrunk twice.
  let wide: Wide[] = [];
  const find = (node: Element, x: Extent): void => {
    const what = node === body ? 'block' : kind(node);
    if (what === 'table') x = breakCells(node);
    if (what === 'block') {
      // Lines directly in the body cannot be shrunk apart from it: the sheet takes them.
      const whole = node === body;
      const inner = [];
      let ownLines = !whole && (x.box!.left < lo - SLACK || x.box!.right > hi + SLACK);
      for (let child = get(N, 'firstChild', node); child && !ownLines; child = get(N, 'nextSibling', child)) {
        const type = child.nodeType;
        if (type !== Node.ELEMENT_NODE && type !== Node.TEXT_NODE) continue;
        const c = extent(child, type === Node.ELEMENT_NODE);
        if (!outside(c)) continue;
        if (type === Node.ELEMENT_NODE && kind(child) !== 'line') inner.push([child, c]);
        else ownLines = !whole;
      }
      if (!ownLines) {
        for (const [child, c] of inner) find(child, c);
        return;
      }
    }
    if (outside(x)) wide.push({ element: node, x, scale: 1, anchor: 0, height: 0, units: null });
  };

  // The scale that brings a block inside the box it sits in (a quote's or a list's, inside its
  // border and padding), about the side it is laid out from; a little under the exact figure,
  // so that rounding in the layout leaves it inside.
  const plan = (item: Wide) => {
    const { element, x } = item;
    const up = get(N, 'parentElement', element);
    const room = up === body ? { left: lo, right: hi } : content(up);
    const left = Math.max(lo, room.left), right = Math.min(hi, room.right);
    const rtl = computed(element).direction === 'rtl';
    const anchor = Math.min(Math.max(rtl ? x.box!.right : x.box!.left, left), right);
    let factor = 1;
    if (x.right > right) factor = Math.min(factor, (right - anchor) / (x.right - anchor));
    if (x.left < left) factor = Math.min(factor, (anchor - left) / (anchor - x.left));
    if (!(factor > 0)) factor = (right - left) / (x.right - x.left);
    item.scale = Math.min(factor, 1) * 0.999;
    item.anchor = anchor;
    item.height = get(H, 'offsetHeight', element);
    item.units = null;
    if (PRINT && item.scale >= LEAST && item.height * item.scale > page) {
      // A heading right before the block is kept on the page of its first piece.
      const heading = get(E, 'previousElementSibling', element);
      let lead = 0;
      if (heading && /^h[1-6]$/.test(heading.localName)) {
        const s = computed(heading);
        lead = (get(H, 'offsetHeight', heading) + px(s.marginTop) + px(s.marginBottom)) / item.scale;
      }
      item.units = units(element, page / item.scale, lead, NaN);
    }
  };

  // Where a block taller than a page may be cut: between the rows of a table (its header rows
  // repeat on every piece), the lines of preformatted text, or the blocks a block holds. Each
  // piece is laid out as the block was and must fit on a page at the block's scale; the first
  // fits in `first` where that is given (what is left of the page the block begins on). Null
  // where it can be cut nowhere: a block whose own lines of text are too wide, an image, a table
  // whose cells span rows, or one row or line taller than a page.
  const units = (element: Element, tall: number, lead: number, first: number): Plan | null => {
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
  const split = (element: Element, plan: Plan, width: number, what: string) => {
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

  const scaled = new Set<Node>(), holding = new Set<Node>();
  // Shrinks one block alone by its scale, about its anchor. A scale (unlike CSS zoom, under
  // which WebKit keeps text at 9 px at least) shrinks text and boxes alike but leaves the layout
  // as it was. The block sits in a box of the height it now fills, which scrolls (its bars
  // hidden) what lies beyond: printing moves such a box whole to the next page when it does not
  // fit, where a block's own rows and lines would still be laid out across pages at their full
  // height and cut through.
  const shrink = (element: Node, scale: number, anchor: number) => {
    const box = rect(element);
    const up = get(N, 'parentElement', element);
    scaled.add(element);
    for (let u = up; u && u !== body; u = get(N, 'parentElement', u)) holding.add(u);
    const css = get(H, 'style', element);
    css.setProperty('transform', 'scale(' + scale + ')', 'important');
    css.setProperty('transform-origin', (anchor - box.left) + 'px 0', 'important');
    fitRules();
    const holder = D.createElement.call(doc, 'div');
    E.setAttribute.call(holder, 'class', 'quorlix-fit');
    const inner = get(H, 'style', holder);
    // An inline block: printing lays nothing inside it out across pages, and moves its line
    // whole to the next page when it does not fit. Across, what the layout still counts at full
    // width is clipped without a bar; down, it scrolls (nothing lies beyond, a pixel of rounding
    // aside).
    inner.setProperty('display', 'inline-block', 'important');
    inner.setProperty('vertical-align', 'top', 'important');
    inner.setProperty('width', '100%', 'important');
    // The line it sits on has no height of its own (no font), and the holder has the font of
    // the block it sits in again; the line height is inherited as it was set, so that a block in
    // another font (code) keeps its own line spacing.
    inner.setProperty('font-size', computed(up).fontSize, 'important');
    inner.setProperty('overflow-x', 'hidden', 'important');
    inner.setProperty('overflow-y', 'auto', 'important');
    const line = D.createElement.call(doc, 'div');
    const outer = get(H, 'style', line);
    outer.setProperty('font-size', '0', 'important');
    if (PRINT) outer.setProperty('break-inside', 'avoid', 'important');
    N.insertBefore.call(get(N, 'parentNode', element), line, element);
    N.appendChild.call(line, holder);
    N.appendChild.call(holder, element);
    // Measured where it now lies, which may lay it out a little otherwise; the holder also
    // holds the margins of the block and of what it begins and ends with, which stay unscaled.
    const height = get(H, 'offsetHeight', element);
    inner.setProperty('height', (get(H, 'offsetHeight', holder) - height * (1 - scale) + 2) + 'px', 'important');
  };

  // How far right a node reaches once the blocks are shrunk. Layout overflow, and so
  // scrollWidth, still counts a scaled block at its full width: it is measured by its boxes and
  // lines alone, and the blocks that hold one by what they hold.
  const reach = (node: Node): number => {
    if (node.nodeType !== Node.ELEMENT_NODE) return node.nodeType === Node.TEXT_NODE ? extent(node, false).right : -Infinity;
    if (scaled.has(node)) {
      const range = D.createRange.call(doc);
      range.selectNodeContents(node);
      return Math.max(rect(node).right, range.getBoundingClientRect().right);
    }
    if (!holding.has(node)) return extent(node, true).right;
    let right = rect(node).right;
    for (let child = get(N, 'firstChild', node); child; child = get(N, 'nextSibling', child)) right = Math.max(right, reach(child));
    return right;
  };

  // The one picture a block is made of (an image, alone or in a paragraph or link of its own),
  // which printing keeps whole; null for any other block.
  const picture = (block: Element): Element | null => {
    if (block.localName === 'img') return block;
    if (kind(block) !== 'block' || /\S/.test(get(N, 'textContent', block))) return null;
    const found = E.querySelectorAll.call(block, 'img, svg, video, canvas');
    return found.length === 1 ? found[0] : null;
  };

  // A heading stays on the page of its section's first lines. Printing keeps a block whole
  // where asked, but not a heading with what follows it: a table or a code block that goes to
  // the next page left its heading behind. So each heading is held together with the block
  // after it (and a heading with its subheading), when that block is short enough to move to
  // the next page without leaving much of a page empty; a longer one is cut between its lines
  // anyway. They are held as the heading before a long block is (below), by an empty block
  // printing keeps whole, not by moving them into a block of their own: moving a table anew had
  // all of its rows and cells set up again, which for two hundred tables took seconds.
  const keepHeadings = (later: Set<Element>, held: Set<Element>) => {
    // Every height is read before anything changes, so that the page is laid out once, not once
    // per heading.
    const groups: [Element, Element][] = [];
    const caps: [Element, number][] = [];
    const whole = (block: Element) => computed(block).breakInside === 'avoid' || picture(block) !== null ||
      block.localName === 'div' && E.querySelector.call(block, ':scope > .quorlix-fit') !== null;
    for (const heading of D.querySelectorAll.call(doc, 'h1, h2, h3, h4, h5, h6')) {
      const next = get(E, 'nextElementSibling', heading);
      if (!next || later.has(next)) continue;
      const kept = whole(next);
      let height = get(H, 'offsetHeight', next);
      // A picture a little too tall to go with its heading is made as much smaller: a title above
      // a tall image was left alone at the foot of a page otherwise, most of the page empty.
      const image = picture(next);
      if (image) {
        const tall = rect(image).height, cap = pictureCap(rect(next).bottom - rect(heading).top, tall, page);
        if (cap !== null) {
          caps.push([image, cap]);
          height -= tall - cap;
        }
      }
      const lead = get(H, 'offsetHeight', heading);
      if (!keptWithHeading(lead, height, kept, page)) continue;
      groups.push([heading, next]);
      // A line or two under a heading (what the section is, a link) goes on with the heading to
      // the block after it that printing keeps whole, as a table: the table went to the next page
      // and left the heading and its line behind.
      const after = get(E, 'nextElementSibling', next);
      if (!kept && after && !later.has(after) && !/^h[1-6]$/.test(after.localName) && whole(after) &&
          introHeldWithBlock(lead, height, get(H, 'offsetHeight', after), page))
        groups.push([next, after]);
    }
    for (const [image, cap] of caps) {
      const css = get(H, 'style', image);
      css.setProperty('height', cap + 'px', 'important');
      css.setProperty('width', 'auto', 'important');
    }
    // A heading whose next is a heading held with what follows it begins a run of them; a run
    // is held from its first heading that leaves it no taller than a page.
    const runs = headingRuns(groups);
    const ghosts: Ghost[] = [];
    for (const run of runs) {
      // A run that ends in a heading goes on to a block placed later, which takes with it the
      // heading before it or the group of headings before it: such a run is that group.
      if (/^h[1-6]$/.test(run[run.length - 1].localName)) {
        for (let i = run.length - 2; i >= 0; i--) keep(run[i], get(N, 'parentNode', run[i + 1]) === get(N, 'parentNode', run[i]) ? run[i + 1] : get(N, 'parentNode', run[i + 1]));
        continue;
      }
      const bottom = rect(run[run.length - 1]).bottom;
      const start = runStart(run.map((node) => rect(node).top), bottom, page);
      const first = run[start];
      for (const node of run.slice(start, -1)) held.add(node);
      ghosts.push([first, first, bottom - rect(first).top, computed(first).marginTop]);
    }
    hold(ghosts);
  };
  // Holds a heading with what follows it by an empty block before it, as tall as both, which
  // printing keeps whole: where it does not fit, it and so the heading go to the next page.
  // The heading is pulled up over it by as much, so that nothing moves on the page otherwise.
  const hold = (ghosts: Ghost[]) => {
    for (const [lead, first, height, margin] of ghosts) {
      const ghost = D.createElement.call(doc, 'div');
      const css = get(H, 'style', ghost);
      css.setProperty('height', height + 'px', 'important');
      css.setProperty('margin', margin + ' 0 0 0', 'important');
      css.setProperty('break-inside', 'avoid', 'important');
      N.insertBefore.call(get(N, 'parentNode', lead), ghost, lead);
      get(H, 'style', first).setProperty('margin-top', -height + 'px', 'important');
    }
  };
  const keep = (lead: Element, next: Element) => {
    const group = D.createElement.call(doc, 'div');
    E.setAttribute.call(group, 'class', 'quorlix-keep');
    get(H, 'style', group).setProperty('break-inside', 'avoid', 'important');
    N.insertBefore.call(get(N, 'parentNode', lead), group, lead);
    // What lies between them (a line under the heading) goes too.
    const between = get(N, 'parentNode', next) === get(N, 'parentNode', lead);
    if (!between) {
      N.appendChild.call(group, lead);
      N.appendChild.call(group, next);
      return;
    }
    for (let node: Node | null = lead; node; ) {
      const following = get(N, 'nextSibling', node);
      N.appendChild.call(group, node);
      node = node === next ? null : following;
    }
  };
  // The heading right before a block, or the group of headings kept together before it; or
  // either with a line or two under it, before the block.
  const leader = (element: Element) => {
    const before = get(E, 'previousElementSibling', element);
    const heading = (node: Element | null): boolean => node !== null && (/^h[1-6]$/.test(node.localName) ||
      E.getAttribute.call(node, 'class') === 'quorlix-keep' && heading(get(E, 'lastElementChild', node)));
    if (heading(before)) return before;
    if (!before || kind(before) !== 'block' || !isIntro(get(H, 'offsetHeight', before), page)) return null;
    const above = get(E, 'previousElementSibling', before);
    return heading(above) ? above : null;
  };

  // A heading before a block too long to keep with it (a long list or paragraph, a code block
  // over half a page) is held with that block's first lines.
  const holdHeadings = (placed: Set<Element>, kept: Set<Element>) => {
    const held: Ghost[] = [];
    for (const heading of D.querySelectorAll.call(doc, 'h1, h2, h3, h4, h5, h6')) {
      if (kept.has(heading)) continue;
      let lead = heading;
      for (let up = get(N, 'parentElement', lead); up && E.getAttribute.call(up, 'class') === 'quorlix-keep' && get(E, 'lastElementChild', up) === lead; up = get(N, 'parentElement', lead)) lead = up;
      const up = get(N, 'parentElement', lead);
      if (up && E.getAttribute.call(up, 'class') === 'quorlix-keep') continue;
      const next = get(E, 'nextElementSibling', lead);
      if (!next || placed.has(next) || held.some(([other]) => other === lead)) continue;
      // A line under it before a block placed later goes with that block's first piece.
      const after = get(E, 'nextElementSibling', next);
      if (after && placed.has(after) && leader(after) === lead) continue;
      // The margin above is the first heading's, which the groups around it pass on.
      let first = lead;
      while (E.getAttribute.call(first, 'class') === 'quorlix-keep') first = get(E, 'firstElementChild', first);
      const top = rect(first).top, end = firstLines(next);
      if (heldWithFirstLines(top, end, page)) held.push([lead, first, end! - top, computed(first).marginTop]);
    }
    hold(held);
  };
  // Where the first lines of a block end: its first two lines of text, or a table's first row
  // after its header. Null for a block with no text.
  const firstLines = (block: Element): number | null => {
    if (kind(block) === 'table') {
      const rows: HTMLTableRowElement[] = Array.from(get(HTMLTableElement.prototype, 'rows', block));
      const row = rows.find((r) => get(N, 'parentElement', r).localName !== 'thead') || rows[0];
      return row ? rect(row).bottom : null;
    }
    const walker = D.createTreeWalker.call(doc, block, NodeFilter.SHOW_TEXT);
    const range = D.createRange.call(doc);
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

  // Where nodes begin once the page is cut into pages: each one's page and its top on it. What
  // the body holds up to them is laid out in columns a page tall, which WebKit cuts as it cuts
  // printed pages (a kept block goes whole to the next, a line is not cut), a few pixels aside;
  // it keeps a heading with what follows in columns, which printing does not. A copy is laid
  // out, in a box of the body's width out of its flow, and only what comes before the nodes (and
  // the blocks they are in): laying the body itself out in columns took seconds on a long
  // document and as long again to lay it out once they were gone, and printing the page
  // afterwards took half as long again as otherwise.
  // A copy need not begin at the body's start: it begins at a block of the body that began a
  // page in the copy laid out before, and that lay before everything the fit has changed since
  // (the fit places blocks in document order and changes nothing before the one it places). Laid
  // out from there, with the page that block began, what follows it breaks into the same pages;
  // copying and laying out the whole document up to each tall table again took most of a
  // minute for a document of two hundred small tables.
  let resume: Resume | null = null;
  const inherited = ['color', 'direction', 'writing-mode', 'text-orientation', 'font-family', 'font-size', 'font-weight', 'font-style',
    'font-stretch', 'font-variant', 'font-feature-settings', 'font-variation-settings', 'font-kerning', 'font-optical-sizing',
    'line-height', 'letter-spacing', 'word-spacing', 'text-align', 'text-indent', 'text-transform', 'text-rendering', 'white-space',
    'word-break', 'overflow-wrap', 'line-break', 'hyphens', 'tab-size', 'list-style-type', 'list-style-position', 'border-collapse',
    'border-spacing', 'caption-side', 'empty-cells', 'orphans', 'widows', 'quotes', '-webkit-text-size-adjust'];
  const paged = (nodes: Element[]) => {
    const outer = (node: Element) => {
      while (get(N, 'parentElement', node) !== body) node = get(N, 'parentElement', node);
      return node;
    };
    const first = outer(nodes[0]);
    let last = first;
    for (const node of nodes) {
      const o = outer(node);
      if (N.compareDocumentPosition.call(last, o) & Node.DOCUMENT_POSITION_FOLLOWING) last = o;
    }
    nodes.forEach((node, i) => E.setAttribute.call(node, 'data-quorlix-paged', String(i)));
    const box = D.createElement.call(doc, 'div');
    E.setAttribute.call(box, 'class', 'quorlix-paged');
    const css = get(H, 'style', box);
    css.setProperty('position', 'absolute', 'important');
    css.setProperty('visibility', 'hidden', 'important');
    css.setProperty('left', lo + 'px', 'important');
    css.setProperty('top', '0', 'important');
    css.setProperty('width', (hi - lo) + 'px', 'important');
    css.setProperty('height', page + 'px', 'important');
    css.setProperty('margin', '0', 'important');
    css.setProperty('padding', '0', 'important');
    css.setProperty('border', '0', 'important');
    css.setProperty('column-width', (hi - lo) + 'px', 'important');
    css.setProperty('column-gap', '0', 'important');
    css.setProperty('column-fill', 'auto', 'important');
    // The box lies beside the body, not in it: a box put in the body had all of the body's
    // blocks laid out again, once to show it and once when it went. It takes what it would
    // have inherited from the body.
    const from = computed(body);
    for (const name of inherited) css.setProperty(name, from.getPropertyValue(name), 'important');
    // An image, a frame or a video in the copy takes the size of the one it copies and loads
    // nothing: a load would begin anew, and its size be known only later.
    const replaced = 'img, video, canvas, iframe, object, embed';
    const sized: [Element, Element][] = [], copies: [Node, Node][] = [];
    const start: Resume = resume && get(N, 'parentNode', resume.node) === body ? resume : { node: get(N, 'firstChild', body), page: 0 };
    for (let child = start.node; child; child = get(N, 'nextSibling', child)) {
      const copy = N.cloneNode.call(child, true);
      // It begins the page as it did; a margin above it would be cut off by the page's start.
      if (child === start.node && child.nodeType === Node.ELEMENT_NODE) get(H, 'style', copy).setProperty('margin-top', '0', 'important');
      if (child.nodeType === Node.ELEMENT_NODE) {
        copies.push([child, copy]);
        const originals = [...(E.matches.call(child, replaced) ? [child as Element] : []), ...E.querySelectorAll.call(child, replaced)];
        const copied = [...(E.matches.call(copy, replaced) ? [copy as Element] : []), ...E.querySelectorAll.call(copy, replaced)];
        originals.forEach((original, i) => sized.push([copied[i], original]));
      }
      // A table whose cut is still to be made begins with its last piece: the rows before it
      // lie on pages before, in the columns the whole table had.
      if (child === start.node && start.skip) {
        if (start.widths) freeze(copy as Element, start.widths);
        get(H, 'style', copy).setProperty('width', start.across + 'px', 'important');
        const rows = Array.from(get(HTMLTableElement.prototype, 'rows', copy)).filter((row) => get(N, 'parentElement', row).localName !== 'thead');
        for (const row of rows.slice(0, start.skip)) Element.prototype.remove.call(row);
      }
      // Where a table begins is all that is asked of it: its header and first row (which may
      // take it to the next page) are laid out, and not the rows after them.
      if (child === last && nodes.includes(child as Element) && kind(child) === 'table') {
        const rows = Array.from(get(HTMLTableElement.prototype, 'rows', copy)).filter((row) => get(N, 'parentElement', row).localName !== 'thead');
        for (const row of rows.slice(1)) Element.prototype.remove.call(row);
      }
      N.appendChild.call(box, copy);
      if (child === last) break;
    }
    for (const [copy, original] of sized) {
      const width = original instanceof HTMLElement ? get(H, 'offsetWidth', original) : rect(original).width;
      const height = original instanceof HTMLElement ? get(H, 'offsetHeight', original) : rect(original).height;
      for (const name of ['src', 'srcset', 'srcdoc', 'data', 'poster', 'alt']) E.removeAttribute.call(copy, name);
      const c = get(H, 'style', copy);
      c.setProperty('box-sizing', 'border-box', 'important');
      c.setProperty('width', width + 'px', 'important');
      c.setProperty('height', height + 'px', 'important');
    }
    // Set on each copy, not by a rule: a style element added and taken away again had the whole
    // document's style worked out anew, and laid out anew, once per copy.
    for (const heading of E.querySelectorAll.call(box, 'h1, h2, h3, h4, h5, h6'))
      get(H, 'style', heading).setProperty('break-after', 'auto', 'important');
    // A node is found where it begins, not where a block kept whole would move it: a table
    // that does not fit in the rest of its page is then cut there, as the page ahead is
    // worked out without a copy.
    for (let i = 0; i < nodes.length; i++)
      get(H, 'style', E.querySelector.call(box, '[data-quorlix-paged="' + i + '"]')).setProperty('break-inside', 'auto', 'important');
    N.appendChild.call(root, box);
    const at = rect(box);
    const where = (copy: Node) => {
      const r = E.getClientRects.call(copy as Element)[0] || rect(copy);
      return { page: start.page + Math.floor((r.left - at.left + SLACK) / (hi - lo)), y: r.top - at.top };
    };
    const found = nodes.map((node, i) => where(E.querySelector.call(box, '[data-quorlix-paged="' + i + '"]')!));
    // The last block before the first node that begins a page: the next copy begins there.
    for (let i = copies.length - 1; i >= 0; i--) {
      const [child, copy] = copies[i];
      if (child === first || !(N.compareDocumentPosition.call(child, first) & Node.DOCUMENT_POSITION_FOLLOWING)) continue;
      const w = where(copy);
      if (Math.abs(w.y) <= SLACK && rect(copy).height > 0) {
        resume = child === start.node ? start : { node: child, page: w.page };
        break;
      }
    }
    Element.prototype.remove.call(box);
    for (const node of nodes) E.removeAttribute.call(node, 'data-quorlix-paged');
    return found;
  };

  // A table cut into pieces keeps its columns: each piece is laid out with the widths the whole
  // table had, not with those its own rows would ask for.
  const columns = (table: Element): number[] | null => {
    if (E.querySelector.call(table, ':scope > colgroup, :scope > col') !== null) return null;
    const widths = columnWidths(table);
    return !widths.length || widths.includes(undefined) ? null : (widths as number[]);
  };
  const freeze = (table: Node, widths: number[]) => {
    const group = D.createElement.call(doc, 'colgroup');
    for (const width of widths) {
      const col = D.createElement.call(doc, 'col');
      get(H, 'style', col).setProperty('width', width + 'px', 'important');
      N.appendChild.call(group, col);
    }
    N.insertBefore.call(table, group, get(N, 'firstChild', table));
    get(H, 'style', table).setProperty('table-layout', 'fixed', 'important');
  };

  // A block more than half a page tall is not kept whole: where it does not fit in what is left
  // of the page it begins on, it is cut there into a first piece, when a useful one fits (a few
  // rows or lines, an eighth of a page), and pieces of a page after it; otherwise it starts on
  // the next page. The heading before it goes with its first piece. Each is placed in turn,
  // as what came before it now lies.
  //
  // What placing changes waits until a copy must be laid out, or all are placed: changing the
  // body and reading its layout again, block after block, had all of its blocks laid out again
  // each time (a document of two hundred small tables took most of a minute). Until then a
  // block's place is worked out from the layout as it was and where the last one placed left
  // off, as long as nothing between them meets a page's end.
  const pending: Change[] = [], lastPart = new Map<Node, Node>();
  const flush = () => {
    for (const change of pending.splice(0)) change();
    // The cut a copy began with is made now: its last piece goes on from there.
    if (resume) resume = { node: lastPart.get(resume.node) || resume.node, page: resume.page };
  };
  // A point of the body's layout as it was ({ top }) and where it lies on paper ({ page, y }).
  let cursor: { page: number; y: number; top: number } | null = null;
  const place = (item: Later) => {
    const { element, scale } = item;
    const lead = leader(element);
    const node = lead || element;
    let at = null;
    if (cursor && scale === 1) {
      const y = cursor.y + rect(node).top - cursor.top;
      if (y >= 0 && y <= page * 0.96) at = { page: cursor.page, y };
    }
    if (!at) {
      // A copy begins where the last table cut began its last piece, or at a block before
      // everything placed since; what it holds of the body is as it was, but for the blocks
      // placed where they lay, which changes nothing of where blocks fall.
      const from = resume && get(N, 'parentNode', resume.node) === body ? resume.node : null;
      const precedes = (a: Node) => from && (N.compareDocumentPosition.call(a, from) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
      if (pending.some((change) => !change.kept && change.element !== from && !precedes(change.element!))) flush();
      [at] = paged([node]);
    }
    const before = lead ? rect(element).top - rect(lead).top : 0;
    const height = get(H, 'offsetHeight', element);
    let cuts = null, onNext = false;
    if (before + height * scale > page * 0.96 - at.y) {
      const tall = page / scale;
      cuts = units(element, tall, 0, (page * 0.96 - at.y - before) / scale);
      if (cuts && !usefulFirstPiece(cuts, scale, page)) {
        cuts = height * scale <= page ? null : units(element, tall, before / scale, NaN);
        onNext = true;
      }
    }
    const pieces = cuts && cuts.pieces.length > 1 ? cuts.pieces : null;
    // Read now: a style read while the changes are made had the changes before it styled anew.
    const what = pieces ? kind(element) : null, table = what === 'table';
    const widths = table ? columns(element) : null, across = table ? rect(element).width : 0;
    // Each piece after the first begins a page, and what follows the last goes on from its end.
    const kept = scale === 1 && !pieces && before + height <= page * 0.96 - at.y;
    if (scale !== 1 || get(N, 'parentNode', element) !== body) {
      cursor = null;
    } else if (pieces) {
      const last = at.page + pieces.length - (onNext ? 0 : 1);
      cursor = { page: last, y: cuts!.tall[cuts!.tall.length - 1], top: rect(element).bottom };
      if (table) resume = { node: element, page: last, skip: pieces.slice(0, -1).reduce((a, b) => a + b, 0), widths, across };
    } else {
      cursor = kept ? { page: at.page, y: at.y, top: rect(node).top } : null;
    }
    const change = () => {
      if (widths) freeze(element, widths);
      const parts = pieces ? split(element, cuts!, across, what!) : [element];
      lastPart.set(element, parts[parts.length - 1]);
      if (scale < 1) for (const part of parts) shrink(part, scale, item.anchor);
      else if (height > page && !cuts) get(H, 'style', element).setProperty('break-inside', 'auto', 'important');
      const first = scale < 1 ? get(N, 'parentNode', get(N, 'parentNode', parts[0])) : parts[0];
      const firstHeight = scale < 1 ? get(H, 'offsetHeight', first) : pieces ? cuts!.tall[0] : height;
      if (lead && firstHeight + before <= page) keep(lead, first);
    };
    change.element = element;
    change.kept = kept;
    if (scale < 1) {
      flush();
      change();
    } else {
      pending.push(change);
    }
  };

  // The tables of the body that only need a smaller type get it first, all measured in one
  // layout: a document of two hundred such tables then has nothing left that sticks out, and is
  // neither laid out again under the reflow rules nor searched block by block. A table holding
  // preformatted text is measured under the reflow rules, which wrap it.
  const tables = Array.from(D.querySelectorAll.call(doc, 'body > table'))
    .filter((table) => get(E, 'scrollWidth', table) > hi - lo + SLACK && E.querySelector.call(table, 'pre') === null);
  const needs = narrowestOf(tables);
  tables.forEach((table, i) => smaller(table, needs[i]));
  // On paper, a table that fits but whose columns of whole words (keys, types, values) leave the
  // columns of sentences (whose longest runs to four lines or more) under a third of its width
  // takes the smaller type too: its sentences ran a few words a line, a row a quarter of a page
  // high, and a reference of two hundred such tables printed nearly three times the pages of the
  // same words as lists. A table the user sized in the editor keeps its widths and its type.
  if (PRINT) {
    const fitting = Array.from(D.querySelectorAll.call(doc, 'body > table'))
      .filter((table) => !typed.has(table) && E.querySelector.call(table, 'pre, colgroup.quorlix-widths') === null &&
        get(E, 'scrollWidth', table) <= hi - lo + SLACK);
    // Read from the layout as it is, before anything changes: measuring the tables laid out
    // another way would cost a layout of the whole document.
    const range = D.createRange.call(doc);
    const sentences = fitting.map((table) => {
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
    });
    const natural = fitting.map(columnWidths);
    fitting.forEach((table, i) => {
      if (squeezesSentences(natural[i], sentences[i])) typeOf(table, GENTLE);
    });
  }
  if (leftward || scrolls(body) || Array.from(D.querySelectorAll.call(doc, 'pre'), scrolls).includes(true)) style(REFLOW);

  let refused = 0;
  const later: Later[] = [];
  const quick = !leftward && !scrolls(body);
  let whole = quick ? null : extent(body, false);
  let width = WIDTH;
  if (whole && outside(whole)) {
    // What is too wide is found and planned before anything changes. A block that can be
    // neither shrunk onto a page nor cut into pieces that can leaves the whole page to be laid
    // out wider and printed smaller (a sheet larger than the paper); the rest is then planned
    // again on that wider layout, so that no block is shrunk for the sheet and again for itself.
    for (let round = 0; round < 3; round++) {
      wide = [];
      find(body, whole);
      let sheet = 0;
      for (const item of wide) {
        plan(item);
        if (PRINT && item.scale >= LEAST && item.height * item.scale > page && !item.units)
          sheet = Math.max(sheet, item.x.right - lo, hi - item.x.left);
      }
      if (!(sheet > hi - lo + SLACK) || round === 2) break;
      width = WIDTH * sheet / (hi - lo);
      page = PAGE * width / WIDTH;
      probe!.textContent = 'html { width: ' + width + 'px !important; } ' +
        'body { max-width: none !important; margin: 0 !important; padding: 0 !important; }';
      measureBody();
      whole = extent(body, false);
      if (!outside(whole)) { wide = []; break; }
    }
    for (const item of wide) {
      if (item.scale < LEAST) {
        // Refused rather than printed unreadably small; in an image it takes the least scale.
        if (PRINT) { refused = Math.max(refused, item.x.right - item.x.left); continue; }
        item.scale = LEAST;
      }
      if (PRINT && item.height * item.scale > page / 2) {
        if (item.height * item.scale <= page || item.units) later.push(item);
      } else {
        shrink(item.element, item.scale, item.anchor);
      }
    }
  }
  if (PRINT) {
    // Tables more than half a page tall are cut by the same rules: printing itself would cut a
    // row's box across the page and repeat no header.
    const inside = (node: Node) => later.some((item) => N.contains.call(item.element, node)) || [...scaled].some((s) => N.contains.call(s, node));
    for (const table of D.querySelectorAll.call(doc, 'table')) {
      if (E.closest.call(table, 'td, th') !== null || inside(table) || get(H, 'offsetHeight', table) <= page / 2) continue;
      later.push({ element: table, scale: 1, anchor: 0 });
    }
    later.sort((a, b) => N.compareDocumentPosition.call(a.element, b.element) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1);
    // The print rules keep code, quotes and tables on one page. One taller than half a page is
    // not kept (it would leave most of a page empty), and one taller than a page cannot be:
    // WebKit then no longer moves a line that meets the page's end to the next page, and cuts it
    // in two across the pages. Such a block breaks between its lines.
    const placed = new Set(later.map((item) => item.element));
    for (const block of D.querySelectorAll.call(doc, 'pre, blockquote, table'))
      if (!placed.has(block) && get(H, 'offsetHeight', block) > page / 2) get(H, 'style', block).setProperty('break-inside', 'auto', 'important');
    const kept = new Set<Element>();
    keepHeadings(placed, kept);
    holdHeadings(placed, kept);
    for (const item of later) place(item);
    flush();
    // The margin below the document's last block has nothing to keep apart; where the last
    // line ends just above a page's end it would take a blank page of its own.
    const lastShown = (node: Element) => {
      let last = get(E, 'lastElementChild', node);
      while (last && computed(last).display === 'none') last = get(E, 'previousElementSibling', last);
      return last;
    };
    for (let last = lastShown(body); last; last = kind(last) === 'block' ? lastShown(last) : null)
      get(H, 'style', last).setProperty('margin-bottom', '0', 'important');
  }
  let needed = hi - lo;
  if (whole && outside(whole))
    for (let child = get(N, 'firstChild', body); child; child = get(N, 'nextSibling', child)) needed = Math.max(needed, reach(child) - lo);
  if (probe) Element.prototype.remove.call(probe);
  // More than the layout width only for what is still too wide: the sheet is enlarged for it.
  // The width is that of the layout the blocks were fitted to, in the paper's measure.
  return Math.max(refused, needed > hi - lo + SLACK ? needed : width);
}

// The holder of each shrunk block is a div of class quorlix-fit around it, the block's scale
// and origin in its inline style. A block is measured as it now lies: its box and its text,
// which may reach past the box. Answers how many scales changed.
export function refit(): number {
  let changed = 0;
  for (const holder of document.querySelectorAll<HTMLElement>('.quorlix-fit')) {
    const element = holder.firstElementChild as HTMLElement | null;
    const css = element ? element.style : null;
    const was = css ? parseFloat((/scale\(([^)]+)\)/.exec(css.getPropertyValue('transform')) || [])[1]) : NaN;
    if (!element || !css || !(was > 0)) continue;
    const origin = parseFloat(css.getPropertyValue('transform-origin')) || 0;
    const room = holder.getBoundingClientRect(), box = element.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(element);
    const text = range.getBoundingClientRect();
    const left = Math.min(box.left, text.width || text.height ? text.left : Infinity);
    const right = Math.max(box.right, text.width || text.height ? text.right : -Infinity);
    // The origin stays where it is under any scale: the block's left edge at scale 1 plus it.
    const anchor = box.left + origin * was;
    let factor = 1;
    if (right > room.right) factor = Math.min(factor, (room.right - anchor) / (right - anchor));
    if (left < room.left) factor = Math.min(factor, (anchor - room.left) / (anchor - left));
    const scale = factor < 1 && factor > 0 ? was * factor * 0.999 : was;
    if (scale !== was) {
      css.setProperty('transform', 'scale(' + scale + ')', 'important');
      changed++;
    }
    holder.style.removeProperty('height');
    const height = holder.offsetHeight - element.offsetHeight * (1 - scale) + 2;
    holder.style.setProperty('height', height + 'px', 'important');
  }
  return changed;
}
