// The print fit's decisions that need no browser: each takes boxes the fit measured (heights and
// widths in CSS px) and answers what to do with them. fit.ts reads the page and acts on the answers.

// The least scale a table's type is made smaller to so that its longest words stay whole.
export const GENTLE = 0.75;

// The width each column of a table may take before any of its words is broken: its longest
// word (its width in the table laid out as narrow as it goes) where the page holds every
// column's; where it does not, the columns of shorter words keep theirs and the others share
// what is left evenly. So a name a little longer than a fair share stays whole beside columns
// of short words, and only what even that room cannot hold is broken.
export function columnRoom(need: readonly (number | undefined)[], width: number): number[] {
  const order = Array.from(need, (w, c): [number, number] => [w || 0, c]).sort((a, b) => a[0] - b[0]);
  const room: number[] = [];
  let left = width,
    open = order.length;
  for (const [w, c] of order) {
    const even = left / open;
    room[c] = Math.min(w, even);
    if (w <= even) {
      left -= w;
      open--;
    }
  }
  return room;
}

// Where every column's longest word fits at three quarters of the size or more, the table
// takes a smaller type, its words whole and a quarter of the page more for the columns that
// wrap: breaking a key or path of a few dozen characters held its column to a quarter of the
// page and left the sentences beside it a few words a line. The factor of its type; null where
// the table needs more (its words are broken, or it is shrunk) or nothing.
export function smallerType(need: readonly (number | undefined)[], width: number): number | null {
  const narrow = need.reduce<number>((sum, w) => sum + (w || 0), 0);
  if (!(narrow > width && narrow <= width / GENTLE)) return null;
  return width / Math.min(width / GENTLE, narrow + width / 4);
}

// On paper, a table that fits but whose columns of whole words (keys, types, values) leave the
// columns of sentences (whose longest runs to four lines or more) under a third of its width
// takes the smaller type too: its sentences ran a few words a line, a row a quarter of a page
// high. `widths` are its columns' widths as laid out, `lines` each column's most lines in a cell.
export function squeezesSentences(widths: readonly (number | undefined)[], lines: readonly (number | undefined)[]): boolean {
  let all = 0,
    wrapping = 0;
  widths.forEach((w, c) => {
    if (w === undefined) return;
    all += w;
    if ((lines[c] || 0) >= 3.5) wrapping += w;
  });
  return wrapping > 0 && wrapping < all / 3;
}

// A column holding a word too long for it is at least an equal share of the room wide, and such
// columns together a quarter of it; and wide enough for its widest long word to wrap onto a few
// lines, up to half the room between them. The least width of its cells' content (`frame` is a
// cell's padding and borders).
export function leastColumn(room: number, columns: number, count: number, widest: number, frame: number): number {
  return Math.max(room / columns, room / 4 / count, Math.min(widest / 6 + frame, room / 2 / count)) - frame;
}

export interface Cut {
  // How many units each piece holds, in order.
  pieces: number[];
  // The height the first piece fills.
  filled: number;
  // The height of each piece, its frame included.
  tall: number[];
}

// Greedy pieces of consecutive units whose heights fit the budget; the count of each piece, the
// height the first fills and the height of each piece, its frame (a table's header and
// borders) included, or null when one unit alone does not fit. The first piece fits
// in what is left of its page (`first`, NaN for a whole page: it starts on the next), and
// there leaves room for the lead, the heading that goes to its page with it, where its first
// unit leaves that room; it holds nothing when not even its first unit fits there, nor where
// what comes before it (its heading and the line under it) already reaches past the page's end.
export function cut(heights: readonly number[], budget: number, lead: number, first: number, frame: number): Cut | null {
  if (!(budget > 0)) return null;
  const pieces: number[] = [];
  let room = Number.isNaN(first) ? budget : Math.max(0, Math.min(first, budget));
  let used = heights.length && heights[0] + lead <= room ? lead : 0,
    count = 0,
    filled: number | null = null;
  for (const h of heights) {
    if (h > budget) return null;
    if (used + h > room && (count || (filled === null && room < budget))) {
      pieces.push(count);
      if (filled === null) filled = used;
      used = 0;
      count = 0;
      room = budget;
    }
    used += h;
    count++;
  }
  if (count) pieces.push(count);
  let at = 0;
  const tall = pieces.map((n) => frame + heights.slice(at, (at += n)).reduce((a, b) => a + b, 0));
  return { pieces, filled: filled === null ? used : filled, tall };
}

// A block cut where it begins has a useful first piece: a few rows or lines, an eighth of a page.
// Otherwise it starts on the next page.
export function usefulFirstPiece(plan: Cut, scale: number, page: number): boolean {
  return !(plan.pieces[0] < Math.min(2, plan.pieces.reduce((a, b) => a + b, 0)) || plan.filled * scale < page / 8);
}

// A heading is held together with the block after it when that block is short enough to move to
// the next page without leaving much of a page empty: a block printing keeps whole goes with it
// where both fit on a page, any other where it is a third of a page at most (a longer one is cut
// between its lines anyway).
export function keptWithHeading(heading: number, next: number, whole: boolean, page: number): boolean {
  return next <= (whole ? page - heading : page / 3);
}

// A line or two under a heading (`intro`, an eighth of a page at most) goes on with it to the block
// after it that printing keeps whole, where the three fit on a page.
export function introHeldWithBlock(heading: number, intro: number, block: number, page: number): boolean {
  return isIntro(intro, page) && heading + intro + block <= page;
}

// A block short enough to be such a line: an eighth of a page.
export function isIntro(height: number, page: number): boolean {
  return height <= page / 8;
}

// The height a picture under a heading takes so that both fit on a page (`total` from the heading's
// top to the picture block's foot, a little room left for rounding): null where they fit as they
// are, or where the picture would lose more than a quarter of its height (it then starts a page).
export function pictureCap(total: number, picture: number, page: number): number | null {
  const room = page * 0.98;
  if (total <= room) return null;
  const cap = picture - (total - room);
  return cap >= picture * 0.75 ? cap : null;
}

// A heading before a block too long to keep with it is held with that block's first lines, where
// they end within half a page of the heading's top.
export function heldWithFirstLines(top: number, end: number | null, page: number): boolean {
  return end !== null && end - top < page / 2;
}

// Pairs of a heading and what it is held with, in document order, joined into runs: a heading
// whose next is a heading held with what follows it begins a run of them.
export function headingRuns<T>(groups: readonly (readonly [T, T])[]): T[][] {
  const runs: T[][] = [];
  for (const [heading, next] of groups) {
    const run = runs[runs.length - 1];
    if (run && run[run.length - 1] === heading) run.push(next);
    else runs.push([heading, next]);
  }
  return runs;
}

// A run is held from its first heading that leaves it no taller than a page (and never from past
// its last heading): `tops` are its members' tops, `bottom` where its last member ends.
export function runStart(tops: readonly number[], bottom: number, page: number): number {
  let start = 0;
  while (start < tops.length - 2 && bottom - tops[start] > page) start++;
  return start;
}

// The factor that brings what a block reaches across the page (`from` to `to`) between `left`
// and `right`, shrunk about `anchor`: 1 where it fits already, not a number where no factor
// can (the anchor lies outside the room on the side that sticks out).
export function factorAbout(anchor: number, left: number, right: number, from: number, to: number): number {
  let factor = 1;
  if (to > right) factor = Math.min(factor, (right - anchor) / (to - anchor));
  if (from < left) factor = Math.min(factor, (anchor - left) / (anchor - from));
  return factor;
}

// How tall the empty block that holds a heading with what it introduces is: as tall as the heading
// and all it is held with (`span`, from the heading's top), which printing keeps whole on one page;
// where they end in a picture taller than the rest of a page even once made smaller, no taller
// than a page, so that the heading begins a page with the picture's top and the picture is cut
// across the pages after it (a held block taller than a page is not held at all, and the heading
// stayed at the foot of a page above a sliver of the picture).
export function heldHeight(span: number, picture: boolean, page: number): number {
  return picture ? Math.min(span, page * 0.98) : span;
}

// The box of a picture that did not load, from what the document gave it: both sizes keep that
// box; one size keeps that one, and its words decide the other; none leaves both to its words.
// `box` is the image as the engine laid it out, which made up a square for a size not given.
export function missingFrame(width: boolean, height: boolean, box: { width: number; height: number }): { width: number | null; height: number | null } {
  return { width: width ? box.width : null, height: height ? box.height : null };
}
