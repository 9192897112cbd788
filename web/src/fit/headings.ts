// Headings and what they keep: a heading stays on the page of what it introduces.
import { headingRuns, heldHeight, heldWithFirstLines, introHeldWithBlock, isIntro, keptWithHeading, pictureCap, runStart } from "./decide";
import { D, E, H, N, computed, get, isHeading, kind, px, rect } from "./dom";
import type { Layout } from "./layout";
import { firstLines, picture } from "./measure";

// A heading held with what follows by an empty block before it: the node the block goes before,
// the node pulled up over it, their height and the margin above them.
type Ghost = [Element, Element, number, string];

// A heading stays on the page of its section's first lines. Printing keeps a block whole
// where asked, but not a heading with what follows it: a table or a code block that goes to
// the next page left its heading behind. So each heading is held together with the block
// after it (and a heading with its subheading), when that block is short enough to move to
// the next page without leaving much of a page empty; a longer one is cut between its lines
// anyway. They are held as the heading before a long block is (below), by an empty block
// printing keeps whole, not by moving them into a block of their own: moving a table anew had
// all of its rows and cells set up again, which for two hundred tables took seconds.
export const keepHeadings = (L: Layout, later: Set<Element>, held: Set<Element>) => {
  const page = L.page;
  // Every height is read before anything changes, so that the page is laid out once, not once
  // per heading.
  const groups: [Element, Element][] = [];
  const caps: [Element, number][] = [];
  const pictures = new Set<Element>();
  // The margin above a heading that opens the document, which its first page keeps (a page's
  // end takes away the margin of what begins the next).
  const bodyTop = rect(L.body).top;
  const opening = (heading: Element) => {
    const margin = px(computed(heading).marginTop);
    return rect(heading).top - margin <= bodyTop + 1 ? margin : 0;
  };
  const whole = (block: Element) => computed(block).breakInside === 'avoid' || picture(block) !== null ||
    block.localName === 'div' && E.querySelector.call(block, ':scope > .quorlix-fit') !== null;
  for (const heading of D.querySelectorAll.call(document, 'h1, h2, h3, h4, h5, h6')) {
    const next = get(E, 'nextElementSibling', heading);
    if (!next || later.has(next)) continue;
    const kept = whole(next);
    const height = get(H, 'offsetHeight', next);
    const lead = get(H, 'offsetHeight', heading);
    const after = get(E, 'nextElementSibling', next);
    const intro = !kept && after !== null && !isHeading(after) && kind(next) === 'block' && isIntro(height, page);
    // A line under the heading before a block placed later goes with that block's first piece.
    if (intro && later.has(after) && leader(L, after) === heading) continue;
    // A picture goes with its heading, and the line under it, to the page it begins: made smaller
    // by up to a quarter where that makes the three fit a page, and beginning a page with them
    // where it is too tall even so; a title above a tall image was left alone at the foot of a
    // page otherwise, most of the page empty, or above a sliver of a picture cut across pages.
    const shown = picture(next) !== null ? next : intro && !later.has(after) ? after : null;
    const image = shown && picture(shown);
    if (shown && image) {
      const cap = pictureCap(rect(shown).bottom - rect(heading).top + opening(heading), rect(image).height, page);
      if (cap !== null) caps.push([image, cap]);
      pictures.add(shown);
      groups.push([heading, next]);
      if (shown !== next) groups.push([next, shown]);
      continue;
    }
    if (!keptWithHeading(lead, height, kept, page)) continue;
    groups.push([heading, next]);
    // A line or two under a heading (what the section is, a link) goes on with the heading to
    // the block after it that printing keeps whole, as a table: the table went to the next page
    // and left the heading and its line behind.
    if (!kept && after && !later.has(after) && !isHeading(after) && whole(after) &&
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
    if (isHeading(run[run.length - 1])) {
      for (let i = run.length - 2; i >= 0; i--) keep(run[i], get(N, 'parentNode', run[i + 1]) === get(N, 'parentNode', run[i]) ? run[i + 1] : get(N, 'parentNode', run[i + 1]));
      continue;
    }
    // A run ending in a picture taller than the rest of a page even once made smaller holds no
    // more than a page of it, from its first heading.
    const end = run[run.length - 1], top = rect(run[0]).top, margin = opening(run[0]);
    const bottom = top - margin + heldHeight(rect(end).bottom - top + margin, pictures.has(end), page);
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
    const ghost = D.createElement.call(document, 'div');
    const css = get(H, 'style', ghost);
    css.setProperty('height', height + 'px', 'important');
    css.setProperty('margin', margin + ' 0 0 0', 'important');
    css.setProperty('break-inside', 'avoid', 'important');
    N.insertBefore.call(get(N, 'parentNode', lead), ghost, lead);
    get(H, 'style', first).setProperty('margin-top', -height + 'px', 'important');
  }
};

// Moves a heading (or a group of them) and the block after it into a block printing keeps whole.
export const keep = (lead: Element, next: Element) => {
  const group = D.createElement.call(document, 'div');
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
export const leader = (L: Layout, element: Element) => {
  const before = get(E, 'previousElementSibling', element);
  const heading = (node: Element | null): boolean => node !== null && (isHeading(node) ||
    E.getAttribute.call(node, 'class') === 'quorlix-keep' && heading(get(E, 'lastElementChild', node)));
  if (heading(before)) return before;
  if (!before || kind(before) !== 'block' || !isIntro(get(H, 'offsetHeight', before), L.page)) return null;
  const above = get(E, 'previousElementSibling', before);
  return heading(above) ? above : null;
};

// A heading before a block too long to keep with it (a long list or paragraph, a code block
// over half a page) is held with that block's first lines.
export const holdHeadings = (L: Layout, placed: Set<Element>, kept: Set<Element>) => {
  const held: Ghost[] = [];
  for (const heading of D.querySelectorAll.call(document, 'h1, h2, h3, h4, h5, h6')) {
    if (kept.has(heading)) continue;
    let lead = heading;
    for (let up = get(N, 'parentElement', lead); up && E.getAttribute.call(up, 'class') === 'quorlix-keep' && get(E, 'lastElementChild', up) === lead; up = get(N, 'parentElement', lead)) lead = up;
    const up = get(N, 'parentElement', lead);
    if (up && E.getAttribute.call(up, 'class') === 'quorlix-keep') continue;
    const next = get(E, 'nextElementSibling', lead);
    if (!next || placed.has(next) || held.some(([other]) => other === lead)) continue;
    // A line under it before a block placed later goes with that block's first piece.
    const after = get(E, 'nextElementSibling', next);
    if (after && placed.has(after) && leader(L, after) === lead) continue;
    // The margin above is the first heading's, which the groups around it pass on.
    let first = lead;
    while (E.getAttribute.call(first, 'class') === 'quorlix-keep') first = get(E, 'firstElementChild', first);
    const top = rect(first).top, end = firstLines(next);
    if (heldWithFirstLines(top, end, L.page)) held.push([lead, first, end! - top, computed(first).marginTop]);
  }
  hold(held);
};
