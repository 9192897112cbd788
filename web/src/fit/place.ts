// Placing blocks on pages: where a node begins once the page is cut into pages, and where a long
// block is cut.
import { usefulFirstPiece } from "./decide";
import { split, units } from "./cuts";
import { D, E, H, N, computed, get, kind, rect } from "./dom";
import { keep, leader } from "./headings";
import type { Later, Layout, Resume } from "./layout";
import { columns, freeze } from "./tables";
import { shrink } from "./wide";

const inherited = ['color', 'direction', 'writing-mode', 'text-orientation', 'font-family', 'font-size', 'font-weight', 'font-style',
  'font-stretch', 'font-variant', 'font-feature-settings', 'font-variation-settings', 'font-kerning', 'font-optical-sizing',
  'line-height', 'letter-spacing', 'word-spacing', 'text-align', 'text-indent', 'text-transform', 'text-rendering', 'white-space',
  'word-break', 'overflow-wrap', 'line-break', 'hyphens', 'tab-size', 'list-style-type', 'list-style-position', 'border-collapse',
  'border-spacing', 'caption-side', 'empty-cells', 'orphans', 'widows', 'quotes', '-webkit-text-size-adjust'];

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
export const paged = (L: Layout, nodes: Element[]) => {
  const doc = document, body = L.body, root = get(D, 'documentElement', doc);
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
  css.setProperty('left', L.lo + 'px', 'important');
  css.setProperty('top', '0', 'important');
  css.setProperty('width', (L.hi - L.lo) + 'px', 'important');
  css.setProperty('height', L.page + 'px', 'important');
  css.setProperty('margin', '0', 'important');
  css.setProperty('padding', '0', 'important');
  css.setProperty('border', '0', 'important');
  css.setProperty('column-width', (L.hi - L.lo) + 'px', 'important');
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
  const resume = L.resume;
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
    return { page: start.page + Math.floor((r.left - at.left + L.slack) / (L.hi - L.lo)), y: r.top - at.top };
  };
  const found = nodes.map((node, i) => where(E.querySelector.call(box, '[data-quorlix-paged="' + i + '"]')!));
  // The last block before the first node that begins a page: the next copy begins there.
  for (let i = copies.length - 1; i >= 0; i--) {
    const [child, copy] = copies[i];
    if (child === first || !(N.compareDocumentPosition.call(child, first) & Node.DOCUMENT_POSITION_FOLLOWING)) continue;
    const w = where(copy);
    if (Math.abs(w.y) <= L.slack && rect(copy).height > 0) {
      L.resume = child === start.node ? start : { node: child, page: w.page };
      break;
    }
  }
  Element.prototype.remove.call(box);
  for (const node of nodes) E.removeAttribute.call(node, 'data-quorlix-paged');
  return found;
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
export const flush = (L: Layout) => {
  for (const change of L.pending.splice(0)) change();
  // The cut a copy began with is made now: its last piece goes on from there.
  if (L.resume) L.resume = { node: L.lastPart.get(L.resume.node) || L.resume.node, page: L.resume.page };
};
export const place = (L: Layout, item: Later) => {
  const { element, scale } = item;
  const page = L.page, body = L.body;
  const lead = leader(L, element);
  const node = lead || element;
  let at = null;
  if (L.cursor && scale === 1) {
    const y = L.cursor.y + rect(node).top - L.cursor.top;
    if (y >= 0 && y <= page * 0.96) at = { page: L.cursor.page, y };
  }
  if (!at) {
    // A copy begins where the last table cut began its last piece, or at a block before
    // everything placed since; what it holds of the body is as it was, but for the blocks
    // placed where they lay, which changes nothing of where blocks fall.
    const from = L.resume && get(N, 'parentNode', L.resume.node) === body ? L.resume.node : null;
    const precedes = (a: Node) => from && (N.compareDocumentPosition.call(a, from) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
    if (L.pending.some((change) => !change.kept && change.element !== from && !precedes(change.element!))) flush(L);
    [at] = paged(L, [node]);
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
    L.cursor = null;
  } else if (pieces) {
    const last = at.page + pieces.length - (onNext ? 0 : 1);
    L.cursor = { page: last, y: cuts!.tall[cuts!.tall.length - 1], top: rect(element).bottom };
    if (table) L.resume = { node: element, page: last, skip: pieces.slice(0, -1).reduce((a, b) => a + b, 0), widths, across };
  } else {
    L.cursor = kept ? { page: at.page, y: at.y, top: rect(node).top } : null;
  }
  const change = () => {
    if (widths) freeze(element, widths);
    const parts = pieces ? split(element, cuts!, across, what!) : [element];
    L.lastPart.set(element, parts[parts.length - 1]);
    if (scale < 1) for (const part of parts) shrink(L, part, scale, item.anchor);
    else if (height > page && !cuts) get(H, 'style', element).setProperty('break-inside', 'auto', 'important');
    const first = scale < 1 ? get(N, 'parentNode', get(N, 'parentNode', parts[0])) : parts[0];
    const firstHeight = scale < 1 ? get(H, 'offsetHeight', first) : pieces ? cuts!.tall[0] : height;
    if (lead && firstHeight + before <= page) keep(lead, first);
  };
  change.element = element;
  change.kept = kept;
  if (scale < 1) {
    flush(L);
    change();
  } else {
    L.pending.push(change);
  }
};
