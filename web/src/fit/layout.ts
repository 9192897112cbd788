// What the fit knows of the page as it works through it, passed from step to step.
import type { Cut } from "./decide";
import { E, content, get, style } from "./dom";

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
export interface Extent {
  left: number;
  right: number;
  box: DOMRect | null;
}
// Where a block is cut: a cut's pieces and the nodes (rows, blocks) they share.
export interface Plan extends Cut {
  nodes: Node[] | null;
}
// A block to place on the pages: its scale, and the point it is shrunk about.
export interface Later {
  element: Element;
  scale: number;
  anchor: number;
}
// A block that sticks out: where it lies, and (once planned) its scale, height and cuts.
export interface Wide extends Later {
  x: Extent;
  height: number;
  units: Plan | null;
}
// Where the next copy of the page begins, and for a table still to be cut, how.
export interface Resume {
  node: Node;
  page: number;
  skip?: number;
  widths?: number[] | null;
  across?: number;
}
export type Change = (() => void) & { element?: Element; kept?: boolean };

export interface Layout {
  print: boolean;
  least: number;
  slack: number;
  body: HTMLElement;
  // The body's content box across the page, and a page's height, in the layout being fitted.
  lo: number;
  hi: number;
  page: number;
  // Tables whose type was set, blocks shrunk and the blocks that hold them.
  typed: Set<Element>;
  scaled: Set<Node>;
  holding: Set<Node>;
  // The fit's own rules, once something needs them.
  fitted: HTMLStyleElement | null;
  // Where the next copy of the page begins (see paged), where the last block placed left off on
  // paper, the changes placing waits to make, and the last piece of each block cut.
  resume: Resume | null;
  cursor: { page: number; y: number; top: number } | null;
  pending: Change[];
  lastPart: Map<Node, Node>;
}

export const layoutOf = (options: FitOptions, body: HTMLElement): Layout => ({
  print: options.print,
  least: options.least,
  slack: options.slack,
  body,
  lo: 0,
  hi: 0,
  page: options.page,
  typed: new Set(),
  scaled: new Set(),
  holding: new Set(),
  fitted: null,
  resume: null,
  cursor: null,
  pending: [],
  lastPart: new Map(),
});

export const measureBody = (L: Layout) => ({ left: L.lo, right: L.hi } = content(L.body));
export const outside = (L: Layout, x: { left: number; right: number }) => x.left < L.lo - L.slack || x.right > L.hi + L.slack;
export const scrolls = (L: Layout, element: Element) => get(E, "scrollWidth", element) > get(E, "clientWidth", element) + L.slack;

// The rules of what the fit itself changes: the holders of shrunk blocks show no scroll bars,
// and a table's long words break anywhere.
export const fitRules = (L: Layout) =>
  L.fitted ||
  (L.fitted = style(".quorlix-fit::-webkit-scrollbar { display: none !important; } " +
    ".quorlix-long { overflow-wrap: anywhere !important; word-break: normal !important; }"));
