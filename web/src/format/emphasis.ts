// Bold and Italic read the Markdown around the selection before they place markers: wrapping
// text that crosses an existing span's markers, or that lies inside a span of the same kind,
// would leave markers that no Markdown reader pairs, shown as literal asterisks and underscores.
// A selection inside a span takes that part out of it; one that crosses or touches a span's
// edge makes one span of both. The markers always hug the text (emphasis can neither open
// before nor close after white space), and "_" gives way to "*" inside a word, where an
// underscore does not emphasise.
import { GFM, parser as baseParser } from "@lezer/markdown";
import type { SyntaxNode, Tree } from "@lezer/common";
import { toggleInlineMarker, type Replacement, type TextEdit } from "./transforms";

export type EmphasisKind = "strong" | "em";

const markdownParser = baseParser.configure(GFM);

const nodeName: Record<EmphasisKind, string> = { strong: "StrongEmphasis", em: "Emphasis" };
const defaultMarker: Record<EmphasisKind, string> = { strong: "**", em: "_" };

// The blocks whose text is read for emphasis; a span never leaves the block it is in.
const inlineBlocks = /^(Paragraph|ATXHeading[1-6]|SetextHeading[12]|TableCell)$/;
// Blocks whose text stands as typed: markers put there are the user's own to write.
const codeBlocks = /^(FencedCode|CodeBlock|HTMLBlock|CommentBlock)$/;
// Block markup inside such a block: never text to emphasise.
const blockMarks = new Set(["HeaderMark", "QuoteMark"]);
const inlineMarks = new Set(["EmphasisMark", "StrikethroughMark"]);
// Inline constructs a span may hold whole or stay out of, but never cut: a marker inside would
// end up paired with the wrong one, or shown as it stands.
const wholeConstructs = new Set(["Emphasis", "StrongEmphasis", "Strikethrough", "Link", "Image"]);
// Inline text a marker cannot stand in at all.
const literalConstructs = new Set(["InlineCode", "Autolink", "URL", "HTMLTag", "Escape", "Entity"]);

interface Span {
  /** The span with its markers. */
  outerFrom: number;
  outerTo: number;
  /** The text between its markers. */
  innerFrom: number;
  innerTo: number;
  /** "*" or "_". */
  char: string;
}

interface Block {
  from: number;
  to: number;
  spans: Span[];
  /** Block markup. */
  marks: Range[];
  /** The markers of emphasis and strikethrough. */
  markers: Range[];
  /** The other inline constructs, `literal` when no marker may stand inside. */
  others: (Range & { literal: boolean })[];
}

interface Range {
  from: number;
  to: number;
}

/** The syntax of the text around `from`..`to`: the given tree, or a parse of the blocks there. */
function syntaxAround(text: string, from: number, to: number, tree: Tree | undefined): { tree: Tree; offset: number } {
  if (tree && tree.type.name === "Document" && tree.length >= paragraphsEnd(text, to)) return { tree, offset: 0 };
  const start = paragraphsStart(text, from);
  return { tree: markdownParser.parse(text.slice(start, paragraphsEnd(text, to))), offset: start };
}

/** Just after the blank line before the line holding `pos`, or the text's start. */
function paragraphsStart(text: string, pos: number): number {
  let at = pos > 0 ? text.lastIndexOf("\n", pos - 1) : -1;
  while (at > 0) {
    const prev = text.lastIndexOf("\n", at - 1);
    if (text.slice(prev + 1, at).trim() === "") return at + 1;
    at = prev;
  }
  return 0;
}

/** The start of the first blank line after the line holding `pos`, or the text's end. */
export function paragraphsEnd(text: string, pos: number): number {
  let at = text.indexOf("\n", pos);
  while (at >= 0) {
    const next = text.indexOf("\n", at + 1);
    const end = next < 0 ? text.length : next;
    if (text.slice(at + 1, end).trim() === "") return at + 1;
    at = next;
  }
  return text.length;
}

function spanOf(node: SyntaxNode, text: string, offset: number): Span | null {
  const first = node.firstChild;
  const last = node.lastChild;
  if (!first || !last || first === last || first.name !== "EmphasisMark" || last.name !== "EmphasisMark") return null;
  return {
    outerFrom: node.from + offset,
    outerTo: node.to + offset,
    innerFrom: first.to + offset,
    innerTo: last.from + offset,
    char: text[node.from + offset],
  };
}

/** The blocks with inline text that `from`..`to` touches, with their spans of `kind`. */
function blocksIn(text: string, from: number, to: number, kind: EmphasisKind, tree: Tree | undefined): { blocks: Block[]; code: boolean } {
  const { tree: syntax, offset } = syntaxAround(text, from, to, tree);
  const blocks: Block[] = [];
  let code = false;
  const collect = (block: Block, node: SyntaxNode, inSpan: boolean) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      const at = { from: child.from + offset, to: child.to + offset };
      if (blockMarks.has(child.name)) block.marks.push(at);
      if (inlineMarks.has(child.name)) block.markers.push(at);
      const span = child.name === nodeName[kind] ? spanOf(child, text, offset) : null;
      // A span of the same kind inside another goes with the outer one.
      if (span && !inSpan) block.spans.push(span);
      else if (!span && (wholeConstructs.has(child.name) || literalConstructs.has(child.name)))
        block.others.push({ ...at, literal: literalConstructs.has(child.name) });
      // A link's target, from the bracket that closes its text on, is no place for a marker.
      const closing = child.name === "Link" || child.name === "Image" ? child.getChildren("LinkMark")[1] : undefined;
      if (closing) block.others.push({ from: closing.from + offset, to: at.to, literal: true });
      collect(block, child, inSpan || span !== null);
    }
  };
  syntax.iterate({
    from: from - offset,
    to: to - offset,
    enter: (node) => {
      if (codeBlocks.test(node.name)) code = true;
      if (!inlineBlocks.test(node.name)) return true;
      const block: Block = { from: node.from + offset, to: node.to + offset, spans: [], marks: [], markers: [], others: [] };
      collect(block, node.node, false);
      blocks.push(block);
      return false;
    },
  });
  return { blocks, code };
}

const punctuation = /[\p{P}\p{S}]/u;

function isWordChar(ch: string | undefined): boolean {
  return ch !== undefined && /[\p{L}\p{N}]/u.test(ch);
}

/** Whether `pos` holds white space or block markup, or with `markers` the marker of a span. */
function isBlank(text: string, block: Block, pos: number, markers = false): boolean {
  const inside = (m: Range) => m.from <= pos && pos < m.to;
  return /\s/.test(text[pos]) || block.marks.some(inside) || (markers && block.markers.some(inside));
}

/** The part of `from`..`to` inside the block, snapped into spans' text and trimmed to text; null when none. */
function selectedPart(text: string, block: Block, from: number, to: number): { a: number; b: number } | null {
  let a = Math.max(from, block.from);
  let b = Math.min(to, block.to);
  for (const s of block.spans) {
    if (a >= s.outerFrom && a <= s.innerFrom) a = s.innerFrom;
    if (b >= s.innerTo && b <= s.outerTo) b = s.innerTo;
  }
  while (a < b && isBlank(text, block, a, true)) a++;
  while (b > a && isBlank(text, block, b - 1, true)) b--;
  return a < b ? { a, b } : null;
}

/**
 * The marker for a span's edge between `before` and `after`: "_" does not emphasise inside a
 * word, nor next to an underscore it would run into.
 */
function markerFor(kind: EmphasisKind, char: string, before: string | undefined, after: string | undefined): string {
  const underscore = !isWordChar(before) && !isWordChar(after) && before !== "_" && after !== "_";
  const c = char === "_" && !underscore ? "*" : char;
  return kind === "strong" ? c + c : c;
}

function hasText(s: string): boolean {
  return /[^\s*_]/.test(s);
}

interface Planned {
  edits: Replacement[];
  /** The text to select afterwards, in positions of the old text. */
  selFrom: number;
  selTo: number;
}

/** Takes `a`..`b` out of span `s`: what stays on either side keeps its own markers. */
function splitSpan(text: string, kind: EmphasisKind, block: Block, s: Span, part: Range): Planned {
  let { from: a, to: b } = widen(text, block, part, false);
  // A construct inside the span that the selection lies in comes out whole: a marker in it
  // would pair with the wrong one.
  for (let grew = true; grew; ) {
    grew = false;
    for (const o of block.others) {
      if (o.from < s.innerFrom || o.to > s.innerTo || a >= o.to || b <= o.from || (a <= o.from && b >= o.to)) continue;
      if (!hasText(text.slice(o.from, a)) && !hasText(text.slice(b, o.to))) continue;
      a = Math.min(a, o.from);
      b = Math.max(b, o.to);
      grew = true;
    }
  }
  // A marker between punctuation and a letter cannot close (or open) a span: the rest of such a
  // word comes out of the span with the selection.
  // (Asterisks and underscores there are the markers of spans inside this one.)
  const bare = (ch: string | undefined) => ch !== undefined && punctuation.test(ch) && ch !== "*" && ch !== "_";
  if (bare(text[a - 1]) && isWordChar(text[a])) while (a > s.innerFrom && !/\s/.test(text[a - 1])) a--;
  if (bare(text[b]) && isWordChar(text[b - 1])) while (b < s.innerTo && !/\s/.test(text[b])) b++;
  // A span whose markers run into another's (bold inside italic, "***x***") cannot be cut
  // inside a word: the cut goes to the word's ends.
  if (/[*_]/.test(text[s.outerFrom - 1] ?? "") || /[*_]/.test(text[s.outerTo] ?? "")) {
    while (a > s.innerFrom && isWordChar(text[a - 1]) && isWordChar(text[a])) a--;
    while (b < s.innerTo && isWordChar(text[b]) && isWordChar(text[b - 1])) b++;
  }
  const edits: Replacement[] = [];
  const left = text.slice(s.innerFrom, a);
  const right = text.slice(b, s.innerTo);
  if (hasText(left)) {
    let end = a;
    while (isBlank(text, block, end - 1)) end--;
    const m = markerFor(kind, s.char, text[s.outerFrom - 1], text[end]);
    edits.push({ from: s.outerFrom, to: s.innerFrom, insert: m }, { from: end, to: end, insert: m });
  } else {
    edits.push({ from: s.outerFrom, to: s.innerFrom, insert: "" });
  }
  if (hasText(right)) {
    let start = b;
    while (isBlank(text, block, start)) start++;
    const m = markerFor(kind, s.char, text[start - 1], text[s.outerTo]);
    edits.push({ from: start, to: start, insert: m }, { from: s.innerTo, to: s.outerTo, insert: m });
  } else {
    edits.push({ from: s.innerTo, to: s.outerTo, insert: "" });
  }
  return { edits, selFrom: a, selTo: b };
}

/**
 * `from`..`to` widened until no other construct is cut at its ends, and, where `widenToWords`,
 * until a marker can open and close there: one next to punctuation needs white space or
 * punctuation on its other side, so the span takes in the rest of such a word.
 */
function widen(text: string, block: Block, range: Range, widenToWords: boolean): Range {
  let { from, to } = range;
  for (let grew = true; grew; ) {
    grew = false;
    for (const o of block.others) {
      const cutsStart = o.from < from && from < o.to && (o.literal || o.to <= to);
      const cutsEnd = o.from < to && to < o.to && (o.literal || o.from >= from);
      if (cutsStart) from = o.from;
      if (cutsEnd) to = o.to;
      grew ||= cutsStart || cutsEnd;
    }
    if (widenToWords) {
      if (punctuation.test(text[from]) && isWordChar(text[from - 1])) {
        while (from > block.from && isWordChar(text[from - 1])) from--;
        grew = true;
      }
      if (punctuation.test(text[to - 1]) && isWordChar(text[to])) {
        while (to < block.to && isWordChar(text[to])) to++;
        grew = true;
      }
    }
  }
  return { from, to };
}

/** Makes one span of `a`..`b` and every span of the kind it crosses or touches. */
function joinSpans(text: string, kind: EmphasisKind, block: Block, a: number, b: number): Planned {
  let range = { from: a, to: b };
  const char = defaultMarker[kind][0];
  const joined = new Set<Span>();
  for (let grew = true; grew; ) {
    grew = false;
    range = widen(text, block, range, true);
    for (const s of block.spans) {
      if (joined.has(s) || s.outerFrom > range.to || s.outerTo < range.from) continue;
      joined.add(s);
      range = { from: Math.min(range.from, s.outerFrom), to: Math.max(range.to, s.outerTo) };
      grew = true;
    }
    // A marker that would run into another construct's marker of the same character takes that
    // construct in.
    const c = markerFor(kind, char, text[range.from - 1], text[range.to])[0];
    for (const o of block.others) {
      if (o.to === range.from && text[o.to - 1] === c) range = { from: o.from, to: range.to };
      else if (o.from === range.to && text[o.from] === c) range = { from: range.from, to: o.to };
      else continue;
      grew = true;
    }
  }
  const { from, to } = range;
  const m = markerFor(kind, char, text[from - 1], text[to]);
  const edits: Replacement[] = [];
  let openTo = from;
  let closeFrom = to;
  for (const s of [...joined].sort((x, y) => x.outerFrom - y.outerFrom)) {
    if (s.outerFrom === from) openTo = s.innerFrom;
    else edits.push({ from: s.outerFrom, to: s.innerFrom, insert: "" });
    if (s.outerTo === to) closeFrom = s.innerTo;
    else edits.push({ from: s.innerTo, to: s.outerTo, insert: "" });
  }
  edits.push({ from, to: openTo, insert: m }, { from: closeFrom, to, insert: m });
  return { edits, selFrom: openTo, selTo: closeFrom };
}

/** Where `pos` of the old text lands; `before` keeps it ahead of an insertion exactly there. */
function mapPosition(edits: readonly Replacement[], pos: number, before: boolean): number {
  let shift = 0;
  for (const e of edits) {
    if (e.from > pos || (before && e.from === pos && e.to === pos)) break;
    if (e.to > pos) return e.from + shift + (before ? 0 : e.insert.length);
    shift += e.insert.length - (e.to - e.from);
  }
  return pos + shift;
}

/**
 * Bold (`strong`) or Italic (`em`) over `from`..`to`. `tree`, when given, is a syntax tree of
 * the whole text (the editor's); otherwise the blocks around the selection are parsed.
 */
export function toggleEmphasis(text: string, from: number, to: number, kind: EmphasisKind, tree?: Tree): TextEdit {
  const marker = defaultMarker[kind];
  if (from === to) return toggleInlineMarker(text, from, to, marker);
  const { blocks, code } = blocksIn(text, from, to, kind, tree);
  // In a code block the markers go in as they are typed.
  if (blocks.length === 0 && code) return toggleInlineMarker(text, from, to, marker);
  const parts = blocks
    .map((block) => ({ block, part: selectedPart(text, block, from, to) }))
    .filter((p): p is { block: Block; part: { a: number; b: number } } => p.part !== null);
  // Only white space or markup selected: markers there would show as they stand, so none go in.
  if (parts.length === 0) return { edits: [], anchor: from, head: to };
  const holders = parts.map(({ block, part }) => block.spans.find((s) => s.innerFrom <= part.a && part.b <= s.innerTo));
  const removing = holders.every((s) => s !== undefined);
  const planned = parts.map(({ block, part }, i) =>
    removing ? splitSpan(text, kind, block, holders[i]!, { from: part.a, to: part.b }) : joinSpans(text, kind, block, part.a, part.b),
  );
  const edits = mergeEdits(planned.flatMap((p) => p.edits));
  const first = planned[0];
  const last = planned[planned.length - 1];
  return {
    edits,
    anchor: mapPosition(edits, first.selFrom, false),
    head: mapPosition(edits, last.selTo, true),
  };
}

/** Sorted, with insertions at one place joined (a span's closing marker and the next one's opening). */
function mergeEdits(edits: Replacement[]): Replacement[] {
  const sorted = edits.sort((x, y) => x.from - y.from || x.to - y.to);
  const out: Replacement[] = [];
  for (const e of sorted) {
    const prev = out[out.length - 1];
    if (prev && prev.to >= e.from) out[out.length - 1] = { from: prev.from, to: Math.max(prev.to, e.to), insert: prev.insert + e.insert };
    else out.push({ ...e });
  }
  return out;
}
