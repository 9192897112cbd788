// The print fit: it runs in the export view, in a script world of its own, before a document
// prints or becomes an image. The program puts this file's build into itself and calls fit() with
// the paper's measures, then (for an image) refit() once the view has the image's size.
import { factorAbout } from "./decide";
import { D, E, H, N, computed, get, kind, style } from "./dom";
import { type FitOptions, type Later, type Wide, layoutOf, measureBody, outside, scrolls } from "./layout";
import { extent, reach } from "./measure";
import { holdHeadings, keepHeadings } from "./headings";
import { drawMissing } from "./missing";
import { printRules } from "./paper";
import { flush, place } from "./place";
import { typeTables } from "./tables";
import { find, plan, shrink } from "./wide";

export type { FitOptions } from "./layout";

// It lays the page out as the rendering will (for print: the page's print rules in force, the
// body spread over the layout width), lets long words break, and shrinks alone each block that
// still sticks out of the body's content box on either side. It answers the width the page then
// needs: the layout width or less when everything fits, more when something does not (a block
// that would need less than the least scale is left as it is and its width answered, so that the
// caller refuses the document rather than cut the block).
export function fit(options: FitOptions): number {
  const { print: PRINT, width: WIDTH, page: PAGE, least: LEAST, slack: SLACK, reflow: REFLOW } = options;
  const doc = document;
  if (PRINT) {
    printRules();
    // A document of no height prints no page at all; it is one blank page. Content of any
    // height is taller than this, so no other document gains a page.
    style('html { min-height: 1px !important; }');
  }
  // A reader of paper or an image cannot open what is folded: every disclosure is open.
  for (const details of D.querySelectorAll.call(doc, 'details')) E.setAttribute.call(details, 'open', '');
  const body = get(D, 'body', doc);
  if (!body) return WIDTH;
  const probe = PRINT ? style('html { width: ' + WIDTH + 'px !important; } ' +
    'body { max-width: none !important; margin: 0 !important; padding: 0 !important; }') : null;
  // A page with nothing set right to left can only stick out to the right, which the body's
  // scroll width tells at once (and a code block's, which scrolls on screen): measuring every
  // line of a long document, or laying it out again under the reflow rules, takes a while.
  const styles = Array.from(D.querySelectorAll.call(doc, 'style'), (element) => get(N, 'textContent', element)).join(' ');
  const leftward = D.querySelector.call(doc, '[dir]:not([dir="ltr" i]), [style*="direction" i], bdo') !== null || /direction/i.test(styles);

  drawMissing();
  const L = layoutOf(options, body);
  measureBody(L);
  typeTables(L);
  if (leftward || scrolls(L, body) || Array.from(D.querySelectorAll.call(doc, 'pre'), (pre) => scrolls(L, pre)).includes(true)) style(REFLOW);

  let refused = 0;
  const later: Later[] = [];
  const quick = !leftward && !scrolls(L, body);
  let whole = quick ? null : extent(L, body, false);
  let width = WIDTH;
  let wide: Wide[] = [];
  if (whole && outside(L, whole)) {
    // What is too wide is found and planned before anything changes. A block that can be
    // neither shrunk onto a page nor cut into pieces that can leaves the whole page to be laid
    // out wider and printed smaller (a sheet larger than the paper); the rest is then planned
    // again on that wider layout, so that no block is shrunk for the sheet and again for itself.
    for (let round = 0; round < 3; round++) {
      wide = [];
      find(L, body, whole, wide);
      let sheet = 0;
      for (const item of wide) {
        plan(L, item);
        if (PRINT && item.scale >= LEAST && item.height * item.scale > L.page && !item.units)
          sheet = Math.max(sheet, item.x.right - L.lo, L.hi - item.x.left);
      }
      if (!(sheet > L.hi - L.lo + SLACK) || round === 2) break;
      width = WIDTH * sheet / (L.hi - L.lo);
      L.page = PAGE * width / WIDTH;
      probe!.textContent = 'html { width: ' + width + 'px !important; } ' +
        'body { max-width: none !important; margin: 0 !important; padding: 0 !important; }';
      measureBody(L);
      whole = extent(L, body, false);
      if (!outside(L, whole)) { wide = []; break; }
    }
    for (const item of wide) {
      if (item.scale < LEAST) {
        // Refused rather than printed unreadably small; in an image it takes the least scale.
        if (PRINT) { refused = Math.max(refused, item.x.right - item.x.left); continue; }
        item.scale = LEAST;
      }
      if (PRINT && item.height * item.scale > L.page / 2) {
        if (item.height * item.scale <= L.page || item.units) later.push(item);
      } else {
        shrink(L, item.element, item.scale, item.anchor);
      }
    }
  }
  if (PRINT) {
    const page = L.page;
    // Tables more than half a page tall are cut by the same rules: printing itself would cut a
    // row's box across the page and repeat no header.
    const inside = (node: Node) => later.some((item) => N.contains.call(item.element, node)) || [...L.scaled].some((s) => N.contains.call(s, node));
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
    keepHeadings(L, placed, kept);
    holdHeadings(L, placed, kept);
    for (const item of later) place(L, item);
    flush(L);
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
  let needed = L.hi - L.lo;
  if (whole && outside(L, whole))
    for (let child = get(N, 'firstChild', body); child; child = get(N, 'nextSibling', child)) needed = Math.max(needed, reach(L, child) - L.lo);
  if (probe) Element.prototype.remove.call(probe);
  // The page is laid out before the answer, so that printing begins from the layout the fit
  // placed its pieces and headings in, none of its last changes left to the engine's next update:
  // printed right after the fit on a busy machine, a cut table's next piece now and then began a
  // header's height lower, and a heading a few pages on was left at the foot of a page.
  void get(H, 'offsetHeight', body);
  // More than the layout width only for what is still too wide: the sheet is enlarged for it.
  // The width is that of the layout the blocks were fitted to, in the paper's measure.
  return Math.max(refused, needed > L.hi - L.lo + SLACK ? needed : width);
}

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
    const factor = factorAbout(anchor, room.left, room.right, left, right);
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
