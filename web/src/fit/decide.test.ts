import { describe, expect, it } from "vitest";

import {
  columnRoom,
  cut,
  factorAbout,
  headingRuns,
  heldHeight,
  heldWithFirstLines,
  introHeldWithBlock,
  keptWithHeading,
  leastColumn,
  missingFrame,
  pictureCap,
  runStart,
  smallerType,
  squeezesSentences,
  usefulFirstPiece,
} from "./decide";

describe("how wide each column of a table may be before its words break", () => {
  it.each([
    ["every column's longest word fits: each keeps it", [50, 100, 30], 300, [50, 100, 30]],
    ["a link beside short words takes what they leave", [40, 400, 40], 300, [40, 220, 40]],
    ["two long columns share what is left evenly", [300, 300, 20], 320, [150, 150, 20]],
    ["a name a little over a fair share stays whole beside short words", [20, 130, 20, 20], 200, [20, 130, 20, 20]],
    ["a column with no cell of its own counts as empty", [undefined, 500], 300, [0, 300]],
  ])("%s", (_, need, width, room) => {
    expect(columnRoom(need, width)).toEqual(room);
  });
});

describe("which table takes the smaller type", () => {
  it.each([
    ["its words fit the page already", [100, 150, 50], 300, null],
    ["its longest words need more than a third more than the page", [100, 320], 300, null],
    ["a little too wide: three quarters of the type at least", [200, 160], 300, 300 / 400],
    ["just too wide: a quarter of the page more than its words", [200, 110], 300, 300 / 385],
  ])("%s", (_, need, width, factor) => {
    const got = smallerType(need, width);
    if (factor === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(factor, 12);
  });

  it.each([
    ["keys, types and defaults leave the sentences under a third", [200, 80, 60, 150], [1, 1, 1, 5], true],
    ["the sentences have room", [100, 60, 300], [1, 1, 6], false],
    ["nothing wraps to four lines", [200, 80, 60, 150], [1, 2, 1, 3], false],
    ["a column without a cell of its own is left out", [undefined, 400, 100], [9, 1, 4], true],
  ])("a table that fits: %s", (_, widths, lines, squeezed) => {
    expect(squeezesSentences(widths, lines)).toBe(squeezed);
  });

  it.each([
    // A column of a long link among four on a 600 px page: a quarter of the page at least.
    [600, 4, 1, 300, 10, 140],
    // Its longest word wraps onto six lines at most, up to half the room.
    [600, 4, 1, 1200, 10, 200],
    // Two such columns in two share half the page at least.
    [600, 2, 2, 300, 10, 290],
  ])("the least width of a column of long words (room %d, %d columns, %d long)", (room, columns, count, widest, frame, least) => {
    expect(leastColumn(room, columns, count, widest, frame)).toBeCloseTo(least, 9);
  });
});

describe("where a block is cut", () => {
  it.each([
    ["all of it on a whole page", [10, 10, 10], 100, 0, NaN, 5, { pieces: [3], filled: 30, tall: [35] }],
    ["what fits in the rest of the page, then whole pages", [10, 10, 10, 40, 40], 60, 0, 25, 0, { pieces: [2, 2, 1], filled: 20, tall: [20, 50, 40] }],
    ["not even its first unit in the rest of the page: an empty first piece", [10, 10], 100, 0, 5, 0, { pieces: [0, 2], filled: 0, tall: [0, 20] }],
    ["the heading goes with its first unit", [10, 10, 10], 100, 15, 30, 0, { pieces: [1, 2], filled: 25, tall: [10, 20] }],
    // A heading at 783 px of an 862 px page, its line under it ending past the page's end.
    ["its heading and line already past the page's end: an empty first piece", [40, 40, 40], 828, 0, 828 - 783 - 92, 0, { pieces: [0, 3], filled: 0, tall: [0, 120] }],
    ["a table's header alone past the rest of the page: an empty first piece", [40, 40], 828, 0, 20 - 30, 30, { pieces: [0, 2], filled: 0, tall: [30, 110] }],
    ["a heading that does not fit with it leaves no room", [10, 10, 10], 100, 25, 30, 0, { pieces: [3], filled: 30, tall: [30] }],
  ])("%s", (_, heights, budget, lead, first, frame, expected) => {
    expect(cut(heights, budget, lead, first, frame)).toEqual(expected);
  });

  it.each([
    ["one unit taller than a page", [10, 120, 10], 100],
    ["no room at all", [10], 0],
  ])("nowhere: %s", (_, heights, budget) => {
    expect(cut(heights, budget, 0, NaN, 0)).toBeNull();
  });

  it.each([
    ["two rows and an eighth of a page", { pieces: [2, 8], filled: 130, tall: [] }, 1, 1000, true],
    ["one row of many", { pieces: [1, 8], filled: 300, tall: [] }, 1, 1000, false],
    ["under an eighth of a page", { pieces: [3, 8], filled: 120, tall: [] }, 1, 1000, false],
    ["an eighth once shrunk is less", { pieces: [3, 8], filled: 200, tall: [] }, 0.5, 1000, false],
    ["a block of one unit", { pieces: [1], filled: 200, tall: [] }, 1, 1000, true],
  ])("a first piece is worth printing where it begins: %s", (_, plan, scale, page, useful) => {
    expect(usefulFirstPiece(plan, scale, page)).toBe(useful);
  });
});

describe("which heading goes with which block", () => {
  it.each([
    ["a table kept whole that fits under it on a page", 50, 800, true, 900, true],
    ["a table kept whole too tall to go with it", 50, 860, true, 900, false],
    ["a paragraph of a third of a page", 50, 300, false, 900, true],
    ["a longer list, cut between its lines anyway", 50, 301, false, 900, false],
  ])("%s", (_, heading, next, whole, page, kept) => {
    expect(keptWithHeading(heading, next, whole, page)).toBe(kept);
  });

  it.each([
    ["first lines within half a page", 100, 400, 900, true],
    ["first lines past half a page", 100, 550, 900, false],
    ["a block with no text", 100, null, 900, false],
  ])("held with the first lines of a long block: %s", (_, top, end, page, held) => {
    expect(heldWithFirstLines(top, end, page)).toBe(held);
  });

  it("joins a heading, its subheading and the block after them into one run", () => {
    expect(headingRuns([["h1", "h2"], ["h2", "table"], ["h3", "p"], ["h4", "h5"]])).toEqual([["h1", "h2", "table"], ["h3", "p"], ["h4", "h5"]]);
  });

  it.each([
    ["all of it on a page", [0, 100, 200], 800, 900, 0],
    ["taller than a page: from the first heading that fits", [0, 100, 200], 1000, 950, 1],
    ["never past the last heading", [0, 100, 200], 5000, 900, 1],
  ])("a run is held from: %s", (_, tops, bottom, page, start) => {
    expect(runStart(tops, bottom, page)).toBe(start);
  });
});

describe("a heading above a picture or a line and a table", () => {
  it.each([
    // A4: a title (60 px) above a 1234 x 1666 picture at 617 px wide (832 px), page 925 px.
    ["a title and a picture that fit a page as they are", 893, 832, 925, null],
    // Letter: the picture at 638 px wide is 861 px of a 862 px page.
    ["a picture a little too tall is made as much smaller", 925, 861, 862, 861 - (925 - 862 * 0.98)],
    ["never by more than a quarter: it starts a page alone", 1400, 1300, 925, null],
  ])("%s", (_, total, picture, page, cap) => {
    const got = pictureCap(total, picture, page);
    if (cap === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(cap, 9);
  });

  it.each([
    ["a line under the heading, then a table that fits with both", 40, 25, 500, 925, true],
    ["two lines and a table of most of a page", 40, 50, 820, 925, true],
    ["the three are taller than a page", 40, 50, 850, 925, false],
    ["a paragraph longer than an eighth of a page is no such line", 40, 120, 300, 925, false],
  ])("%s", (_, heading, intro, block, page, held) => {
    expect(introHeldWithBlock(heading, intro, block, page)).toBe(held);
  });
});

describe("how much a block that sticks out is shrunk", () => {
  it.each([
    ["it fits", 10, 0, 100, 10, 90, 1],
    ["out on the right, about its left edge", 10, 0, 100, 10, 190, 0.5],
    ["out on the left, about its right edge (right to left)", 90, 0, 100, -90, 90, 0.5],
    ["out on both sides: the side that needs more", 50, 0, 100, -50, 100, 0.5],
  ])("%s", (_, anchor, left, right, from, to, factor) => {
    expect(factorAbout(anchor, left, right, from, to)).toBeCloseTo(factor, 12);
  });

  it("no factor where the anchor lies past the room on the side that sticks out", () => {
    expect(factorAbout(100, 0, 100, 100, 200) > 0).toBe(false);
  });
});

// Pages of 925 px (A4) and 862.5 px (Letter); a heading of 60 px with its margins, a line under it of
// 45 px, a picture 400 px wide in a paragraph 8 px taller than it.
describe("a heading and the line under it go with the picture they introduce", () => {
  const A4 = 925,
    LETTER = 862.5;
  it.each([
    ["heading, line and a 400 x 1000 picture: made smaller to fit", 60 + 45 + 1008, 1000, A4, 1000 - (1113 - A4 * 0.98)],
    ["heading and a 400 x 1000 picture on Letter", 60 + 1008, 1000, LETTER, 1000 - (1068 - LETTER * 0.98)],
    ["with a line under the heading, on Letter it would lose more than a quarter: it begins a page", 60 + 45 + 1008, 1000, LETTER, null],
    ["heading, line and a 400 x 900 picture on A4", 60 + 45 + 908, 900, A4, 900 - (1013 - A4 * 0.98)],
    ["a heading opening the document above a 400 x 1000 picture", 40 + 1008, 1000, A4, 1000 - (1048 - A4 * 0.98)],
    ["a second-level heading and line opening the document, its 43 px margin kept, above a 400 x 900 picture", 43 + 60 + 45 + 908, 900, A4, 900 - (1056 - A4 * 0.98)],
    ["a picture that fits with them stays as it is", 60 + 45 + 508, 500, A4, null],
    ["a 200 x 5000 picture would lose more than a quarter: it is cut instead", 60 + 5008, 5000, A4, null],
  ])("%s", (_, total, picture, page, cap) => {
    const got = pictureCap(total, picture, page);
    if (cap === null) expect(got).toBeNull();
    else {
      expect(got).toBeCloseTo(cap, 9);
      expect(got!).toBeGreaterThanOrEqual(picture * 0.75);
    }
  });

  it.each([
    ["a picture that fits with its heading: as tall as both", 600, true, 925, 600],
    ["a picture made smaller to fit: as tall as both", 906.5, true, 925, 906.5],
    ["a picture taller than a page: a page, so that they begin one", 5068, true, 925, 925 * 0.98],
    ["a 400 x 1000 picture that could not be made smaller enough on Letter", 1113, true, 862.5, 862.5 * 0.98],
    ["not a picture: as tall as what it holds, kept or not by printing", 1200, false, 925, 1200],
  ])("the block that holds them: %s", (_, span, picture, page, height) => {
    expect(heldHeight(span, picture, page)).toBeCloseTo(height, 9);
  });
});

describe("the frame of a picture that did not load", () => {
  // The engine's box for a missing image given one size is a square of it.
  it.each([
    ["width and height: that box", true, true, { width: 128, height: 32 }, { width: 128, height: 32 }],
    ["width 100%: as wide, as tall as its words", true, false, { width: 617, height: 617 }, { width: 617, height: null }],
    ["width 400: as wide, not 400 high", true, false, { width: 400, height: 400 }, { width: 400, height: null }],
    ["height 52: as high, as wide as its words", false, true, { width: 52, height: 52 }, { width: null, height: 52 }],
    ["no size: its words decide both", false, false, { width: 16, height: 16 }, { width: null, height: null }],
  ])("%s", (_, width, height, box, frame) => {
    expect(missingFrame(width, height, box)).toEqual(frame);
  });
});
