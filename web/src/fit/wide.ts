// Blocks that stick out of the page: found, planned and shrunk alone.
import { units } from "./cuts";
import { factorAbout } from "./decide";
import { D, E, H, N, computed, content, get, isHeading, kind, px, rect } from "./dom";
import { type Extent, type Layout, type Wide, fitRules, outside } from "./layout";
import { extent } from "./measure";
import { breakCells } from "./tables";

// The blocks that stick out, measured before anything is shrunk. A block whose own lines fit
// hands the work down to the blocks in it that stick out; anything else is shrunk whole, with
// all it holds, so that nothing is shrunk twice.
export const find = (L: Layout, node: Element, x: Extent, wide: Wide[]): void => {
  const what = node === L.body ? 'block' : kind(node);
  if (what === 'table') x = breakCells(L, node);
  if (what === 'block') {
    // Lines directly in the body cannot be shrunk apart from it: the sheet takes them.
    const whole = node === L.body;
    const inner: [Element, Extent][] = [];
    let ownLines = !whole && (x.box!.left < L.lo - L.slack || x.box!.right > L.hi + L.slack);
    for (let child = get(N, 'firstChild', node); child && !ownLines; child = get(N, 'nextSibling', child)) {
      const type = child.nodeType;
      if (type !== Node.ELEMENT_NODE && type !== Node.TEXT_NODE) continue;
      const c = extent(L, child, type === Node.ELEMENT_NODE);
      if (!outside(L, c)) continue;
      if (type === Node.ELEMENT_NODE && kind(child) !== 'line') inner.push([child, c]);
      else ownLines = !whole;
    }
    if (!ownLines) {
      for (const [child, c] of inner) find(L, child, c, wide);
      return;
    }
  }
  if (outside(L, x)) wide.push({ element: node, x, scale: 1, anchor: 0, height: 0, units: null });
};

// The scale that brings a block inside the box it sits in (a quote's or a list's, inside its
// border and padding), about the side it is laid out from; a little under the exact figure,
// so that rounding in the layout leaves it inside.
export const plan = (L: Layout, item: Wide) => {
  const { element, x } = item;
  const up = get(N, 'parentElement', element);
  const room = up === L.body ? { left: L.lo, right: L.hi } : content(up);
  const left = Math.max(L.lo, room.left), right = Math.min(L.hi, room.right);
  const rtl = computed(element).direction === 'rtl';
  const anchor = Math.min(Math.max(rtl ? x.box!.right : x.box!.left, left), right);
  let factor = factorAbout(anchor, left, right, x.left, x.right);
  if (!(factor > 0)) factor = (right - left) / (x.right - x.left);
  item.scale = Math.min(factor, 1) * 0.999;
  item.anchor = anchor;
  item.height = get(H, 'offsetHeight', element);
  item.units = null;
  if (L.print && item.scale >= L.least && item.height * item.scale > L.page) {
    // A heading right before the block is kept on the page of its first piece.
    const heading = get(E, 'previousElementSibling', element);
    let lead = 0;
    if (heading && isHeading(heading)) {
      const s = computed(heading);
      lead = (get(H, 'offsetHeight', heading) + px(s.marginTop) + px(s.marginBottom)) / item.scale;
    }
    item.units = units(element, L.page / item.scale, lead, NaN);
  }
};

// Shrinks one block alone by its scale, about its anchor. A scale (unlike CSS zoom, under
// which WebKit keeps text at 9 px at least) shrinks text and boxes alike but leaves the layout
// as it was. The block sits in a box of the height it now fills, which scrolls (its bars
// hidden) what lies beyond: printing moves such a box whole to the next page when it does not
// fit, where a block's own rows and lines would still be laid out across pages at their full
// height and cut through.
export const shrink = (L: Layout, element: Node, scale: number, anchor: number) => {
  const doc = document;
  const box = rect(element);
  const up = get(N, 'parentElement', element);
  L.scaled.add(element);
  for (let u = up; u && u !== L.body; u = get(N, 'parentElement', u)) L.holding.add(u);
  const css = get(H, 'style', element);
  css.setProperty('transform', 'scale(' + scale + ')', 'important');
  css.setProperty('transform-origin', (anchor - box.left) + 'px 0', 'important');
  fitRules(L);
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
  if (L.print) outer.setProperty('break-inside', 'avoid', 'important');
  N.insertBefore.call(get(N, 'parentNode', element), line, element);
  N.appendChild.call(line, holder);
  N.appendChild.call(holder, element);
  // Measured where it now lies, which may lay it out a little otherwise; the holder also
  // holds the margins of the block and of what it begins and ends with, which stay unscaled.
  const height = get(H, 'offsetHeight', element);
  inner.setProperty('height', (get(H, 'offsetHeight', holder) - height * (1 - scale) + 2) + 'px', 'important');
};
