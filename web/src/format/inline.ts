// Bold, Italic, Strikethrough and inline Code read the Markdown around the selection before they
// place markers: wrapping text that crosses an existing span's markers, or that lies inside a
// span of the same kind, would leave markers that no Markdown reader pairs, shown as literal
// asterisks, tildes and backticks. A selection inside a span takes that part out of it; one that
// crosses, touches or is only white space away from a span's edge makes one span of both, so
// that a second press on what the first left gives the text back. The markers always hug the
// text (emphasis can neither open before nor close after white space), "_" gives way to "*"
// inside a word, where an underscore does not emphasise, and no marker lands inside code, a
// link's target, an autolink, an escape or block markup: the range widens to take such a
// construct whole. Inline HTML and comments it leaves out, and code blocks, HTML blocks and
// comments are never touched: a marker there shows as typed, or breaks the tag or the comment.
// Code holds no markup at all, so it marks each stretch of plain text between other constructs'
// markup.
import type { SyntaxNode, Tree } from "@lezer/common";
import { inLiteral, literalBlocks, literalConstructs, syntaxAround, targetOf } from "./syntax";
import { mapPosition, toggleInlineMarker, type Replacement, type TextEdit } from "./transforms";

export type InlineKind = "strong" | "em" | "strike" | "code";

const spanNode: Record<InlineKind, string> = { strong: "StrongEmphasis", em: "Emphasis", strike: "Strikethrough", code: "InlineCode" };
const spanMark: Record<InlineKind, string> = { strong: "EmphasisMark", em: "EmphasisMark", strike: "StrikethroughMark", code: "CodeMark" };
const defaultMarker: Record<InlineKind, string> = { strong: "**", em: "_", strike: "~~", code: "`" };

// The blocks whose text is read for spans; a span never leaves the block it is in.
const inlineBlocks = /^(Paragraph|ATXHeading[1-6]|SetextHeading[12]|TableCell|Task)$/;
// Block markup inside such a block: never text to mark.
const blockMarks = new Set(["HeaderMark", "QuoteMark", "TaskMarker"]);
const inlineMarks = new Set(["EmphasisMark", "StrikethroughMark"]);
// Inline constructs a span may hold whole or stay out of, but never cut: a marker inside would
// end up paired with the wrong one, or shown as it stands.
const wholeConstructs = new Set(["Emphasis", "StrongEmphasis", "Strikethrough", "Link"]);
// Inline HTML: a selection that reaches into it formats only the text beside it.
const opaqueConstructs = new Set(["HTMLTag", "Comment", "ProcessingInstruction"]);
// Constructs whose text code may mark piece by piece, between their markup.
const codeContainers = new Set(["Emphasis", "StrongEmphasis", "Strikethrough", "Link"]);

interface Span {
  /** The span with its markers. */
  outerFrom: number;
  outerTo: number;
  /** The text between its markers. */
  innerFrom: number;
  innerTo: number;
  /** "*", "_", "~" or "`". */
  char: string;
}

/** An inline block, or for code a stretch of plain text in one. */
interface Block {
  from: number;
  to: number;
  spans: Span[];
  /** Block markup. */
  marks: Range[];
  /** The markers of emphasis and strikethrough, or of code spans. */
  markers: Range[];
  /**
   * The other inline constructs, `literal` when no marker may stand inside, `opaque` when a
   * selection's end inside it leaves it out.
   */
  others: (Range & { literal: boolean; opaque?: boolean })[];
}

interface Range {
  from: number;
  to: number;
}

function spanOf(node: SyntaxNode, kind: InlineKind, text: string): Span | null {
  const first = node.firstChild;
  const last = node.lastChild;
  const mark = spanMark[kind];
  if (!first || !last || first === last || first.name !== mark || last.name !== mark) return null;
  return {
    outerFrom: node.from,
    outerTo: node.to,
    innerFrom: first.to,
    innerTo: last.from,
    char: text[node.from],
  };
}

/** Reads the block's spans of `kind`, its markup and the other constructs in it. */
function readBlock(block: Block, node: SyntaxNode, kind: InlineKind, text: string, inSpan: boolean): void {
  for (let child = node.firstChild; child; child = child.nextSibling) {
    const at = { from: child.from, to: child.to };
    if (blockMarks.has(child.name)) block.marks.push(at);
    if (inlineMarks.has(child.name)) block.markers.push(at);
    const span = child.name === spanNode[kind] ? spanOf(child, kind, text) : null;
    // A span of the same kind inside another goes with the outer one.
    if (span && !inSpan) block.spans.push(span);
    else if (!span && (wholeConstructs.has(child.name) || literalConstructs.has(child.name)))
      block.others.push({ ...at, literal: literalConstructs.has(child.name), opaque: opaqueConstructs.has(child.name) });
    const target = targetOf(child);
    if (target) block.others.push({ ...target, literal: true });
    readBlock(block, child, kind, text, inSpan || span !== null);
  }
}

/** The markup of a block that code cannot hold: everything but plain text and code spans. */
function codeBarriers(node: SyntaxNode, out: Range[]): void {
  for (let child = node.firstChild; child; child = child.nextSibling) {
    if (child.name === "InlineCode") continue;
    if (!codeContainers.has(child.name)) {
      out.push({ from: child.from, to: child.to });
      continue;
    }
    const target = targetOf(child);
    if (target) out.push(target);
    codeBarriers(child, out);
  }
}

/** The stretches of plain text of an inline block, each with the code spans in it. */
function codeRuns(block: Block, node: SyntaxNode, text: string): Block[] {
  const barriers: Range[] = [];
  codeBarriers(node, barriers);
  barriers.sort((x, y) => x.from - y.from);
  const spans: Span[] = [];
  node.cursor().iterate((n) => {
    if (n.name !== "InlineCode") return true;
    const span = spanOf(n.node, "code", text);
    if (span) spans.push(span);
    return false;
  });
  const runs: Block[] = [];
  let at = block.from;
  for (const bar of [...barriers, { from: block.to, to: block.to }]) {
    if (bar.from > at) {
      const run: Block = { from: at, to: bar.from, spans: [], marks: [], markers: [], others: [] };
      run.spans = spans.filter((s) => s.outerFrom >= run.from && s.outerTo <= run.to);
      run.markers = run.spans.flatMap((s) => [
        { from: s.outerFrom, to: s.innerFrom },
        { from: s.innerTo, to: s.outerTo },
      ]);
      runs.push(run);
    }
    at = Math.max(at, bar.to);
  }
  return runs;
}

/** The blocks with inline text that `from`..`to` touches, with their spans of `kind`. */
function blocksIn(text: string, from: number, to: number, kind: InlineKind, tree: Tree | undefined): Block[] {
  const syntax = syntaxAround(text, to, tree);
  const blocks: Block[] = [];
  syntax.iterate({
    from,
    to,
    enter: (node) => {
      // Code, HTML and comment blocks hold no inline text to mark.
      if (literalBlocks.has(node.name)) return false;
      if (!inlineBlocks.test(node.name)) return true;
      const block: Block = { from: node.from, to: node.to, spans: [], marks: [], markers: [], others: [] };
      if (kind === "code") blocks.push(...codeRuns(block, node.node, text));
      else {
        readBlock(block, node.node, kind, text, false);
        blocks.push(block);
      }
      return false;
    },
  });
  return blocks.filter((b) => b.from <= to && b.to >= from);
}

const punctuation = /[\p{P}\p{S}]/u;

// A combining mark (the vowels of Thai, Devanagari's signs) belongs to the word it stands in.
function isWordChar(ch: string | undefined): boolean {
  return ch !== undefined && /[\p{L}\p{N}\p{M}]/u.test(ch);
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
  const [a0, b0] = [a, b];
  const skipped = (pos: number) => isBlank(text, block, pos, true) || block.others.some((o) => o.opaque && o.from <= pos && pos < o.to);
  while (a < b && skipped(a)) a++;
  while (b > a && skipped(b - 1)) b--;
  // Another kind's span selected whole keeps its markers inside the new one: a second press
  // then finds the new span around the selection and takes it away.
  for (const o of block.others) {
    if (o.opaque || a0 > o.from || o.to > b0 || !/\S/.test(text.slice(o.from, o.to))) continue;
    if (a > o.from) a = o.from;
    if (b < o.to) b = o.to;
  }
  return a < b ? { a, b } : null;
}

/**
 * The markers around `content` for a span's edge between `before` and `after`: "_" does not
 * emphasise inside a word, nor next to an underscore it would run into; code takes a run of
 * backticks that its text does not hold, and a space inside it where the text starts or ends
 * with a backtick.
 */
function markersFor(kind: InlineKind, char: string, before: string | undefined, after: string | undefined, content: string): [string, string] {
  if (kind === "code") {
    const runs = new Set((content.match(/`+/g) ?? []).map((r) => r.length));
    let n = 1;
    while (runs.has(n)) n++;
    const m = "`".repeat(n);
    const pad = content.startsWith("`") || content.endsWith("`") ? " " : "";
    return [m + pad, pad + m];
  }
  if (kind === "strike") return ["~~", "~~"];
  const underscore = !isWordChar(before) && !isWordChar(after) && before !== "_" && after !== "_";
  const c = char === "_" && !underscore ? "*" : char;
  const m = kind === "strong" ? c + c : c;
  return [m, m];
}

/** Whether the text holds anything but white space and emphasis markers. */
function hasText(kind: InlineKind, s: string): boolean {
  return kind === "code" ? /\S/.test(s) : /[^\s*_~]/.test(s);
}

interface Planned {
  edits: Replacement[];
  /** The text to select afterwards, in positions of the old text. */
  selFrom: number;
  selTo: number;
}

/** Takes `a`..`b` out of span `s`: what stays on either side keeps its own markers. */
function splitSpan(text: string, kind: InlineKind, block: Block, s: Span, part: Range): Planned {
  let { from: a, to: b } = widen(text, kind, block, part, false);
  // A construct inside the span that the selection lies in comes out whole: a marker in it
  // would pair with the wrong one.
  for (let grew = true; grew; ) {
    grew = false;
    for (const o of block.others) {
      if (o.from < s.innerFrom || o.to > s.innerTo || a >= o.to || b <= o.from || (a <= o.from && b >= o.to)) continue;
      if (!hasText(kind, text.slice(o.from, a)) && !hasText(kind, text.slice(b, o.to))) continue;
      a = Math.min(a, o.from);
      b = Math.max(b, o.to);
      grew = true;
    }
  }
  if (kind !== "code") {
    // A marker between punctuation and a letter cannot close (or open) a span: the rest of such a
    // word comes out of the span with the selection.
    // (Asterisks, underscores and tildes there are the markers of spans inside this one.)
    const bare = (ch: string | undefined) => ch !== undefined && punctuation.test(ch) && !"*_~".includes(ch);
    // A span whose markers run into another's (bold inside italic, "***x***") cannot be cut
    // inside a word: the cut goes to the word's ends.
    const runsInto = kind === "strike" ? /~/ : /[*_]/;
    const wordsWhole = runsInto.test(text[s.outerFrom - 1] ?? "") || runsInto.test(text[s.outerTo] ?? "");
    for (let grew = true; grew; ) {
      const [a0, b0] = [a, b];
      if (bare(text[a - 1]) && isWordChar(text[a])) while (a > s.innerFrom && !/\s/.test(text[a - 1])) a--;
      if (bare(text[b]) && isWordChar(text[b - 1])) while (b < s.innerTo && !/\s/.test(text[b])) b++;
      if (wordsWhole) {
        while (a > s.innerFrom && isWordChar(text[a - 1]) && isWordChar(text[a])) a--;
        while (b < s.innerTo && isWordChar(text[b]) && isWordChar(text[b - 1])) b++;
      }
      grew = a !== a0 || b !== b0;
    }
  }
  const edits: Replacement[] = [];
  const left = text.slice(s.innerFrom, a);
  const right = text.slice(b, s.innerTo);
  if (hasText(kind, left)) {
    let end = a;
    while (isBlank(text, block, end - 1)) end--;
    const [open, close] = markersFor(kind, s.char, text[s.outerFrom - 1], text[end], text.slice(s.innerFrom, end));
    edits.push({ from: s.outerFrom, to: s.innerFrom, insert: open }, { from: end, to: end, insert: close });
  } else {
    edits.push({ from: s.outerFrom, to: s.innerFrom, insert: "" });
  }
  if (hasText(kind, right)) {
    let start = b;
    while (isBlank(text, block, start)) start++;
    const [open, close] = markersFor(kind, s.char, text[start - 1], text[s.outerTo], text.slice(start, s.innerTo));
    edits.push({ from: start, to: start, insert: open }, { from: s.innerTo, to: s.outerTo, insert: close });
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
function widen(text: string, kind: InlineKind, block: Block, range: Range, widenToWords: boolean): Range {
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
    if (widenToWords && kind !== "code") {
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

/** Whether only white space and block markup lie between `from` and `to`. */
function blankBetween(text: string, block: Block, from: number, to: number): boolean {
  for (let pos = from; pos < to; pos++) if (!isBlank(text, block, pos)) return false;
  return true;
}

/**
 * Makes one span of `a`..`b` and every span of the kind it crosses or touches, or that only
 * white space parts from it: taking a word out of a span and putting it back gives the one span.
 */
function joinSpans(text: string, kind: InlineKind, block: Block, a: number, b: number): Planned {
  let range = { from: a, to: b };
  // What is selected afterwards: the selection and the spans it crosses or touches, but not the
  // spans only white space parts from it, so that a second press takes out just the selection.
  let selected = range;
  const joined = new Set<Span>();
  // Spans taken in keep their kind of marker where it can stand.
  const keptChar = () => [...joined].sort((x, y) => x.outerFrom - y.outerFrom)[0]?.char ?? defaultMarker[kind][0];
  for (let grew = true; grew; ) {
    grew = false;
    const widened = widen(text, kind, block, range, true);
    if (widened.from < range.from) selected = { from: widened.from, to: selected.to };
    if (widened.to > range.to) selected = { from: selected.from, to: widened.to };
    range = widened;
    for (const s of block.spans) {
      if (joined.has(s)) continue;
      const meets = s.outerFrom <= range.to && s.outerTo >= range.from;
      const near = s.outerFrom > range.to ? blankBetween(text, block, range.to, s.outerFrom) : s.outerTo < range.from && blankBetween(text, block, s.outerTo, range.from);
      if (!meets && !near) continue;
      joined.add(s);
      range = { from: Math.min(range.from, s.outerFrom), to: Math.max(range.to, s.outerTo) };
      if (meets) selected = { from: Math.min(selected.from, s.outerFrom), to: Math.max(selected.to, s.outerTo) };
      grew = true;
    }
    // A marker that would run into another construct's marker of the same character takes that
    // construct in.
    const c = markersFor(kind, keptChar(), text[range.from - 1], text[range.to], "")[0][0];
    for (const o of block.others) {
      if (o.to === range.from && text[o.to - 1] === c) [range, selected] = [{ from: o.from, to: range.to }, { from: o.from, to: selected.to }];
      else if (o.from === range.to && text[o.from] === c) [range, selected] = [{ from: range.from, to: o.to }, { from: selected.from, to: o.to }];
      else continue;
      grew = true;
    }
  }
  const { from, to } = range;
  const edits: Replacement[] = [];
  let openTo = from;
  let closeFrom = to;
  for (const s of [...joined].sort((x, y) => x.outerFrom - y.outerFrom)) {
    if (s.outerFrom === from) openTo = s.innerFrom;
    else edits.push({ from: s.outerFrom, to: s.innerFrom, insert: "" });
    if (s.outerTo === to) closeFrom = s.innerTo;
    else edits.push({ from: s.innerTo, to: s.outerTo, insert: "" });
  }
  const [open, close] = markersFor(kind, keptChar(), text[from - 1], text[to], textWithout(text, openTo, closeFrom, edits));
  // A new marker next to a literal character of its own would make a longer run that pairs
  // differently or not at all: such text is left as it is.
  const inside = (pos: number) => (m: Range) => m.from <= pos && pos < m.to;
  const literal = (pos: number) =>
    text[pos] === open[0] &&
    !block.others.some((o) => o.literal && inside(pos)(o)) &&
    !block.markers.some(inside(pos)) &&
    !block.spans.some((s) => (s.outerFrom <= pos && pos < s.innerFrom) || (s.innerTo <= pos && pos < s.outerTo));
  if ((openTo === from && (literal(from - 1) || literal(from))) || (closeFrom === to && (literal(to) || literal(to - 1))))
    return { edits: [], selFrom: a, selTo: b };
  edits.push({ from, to: openTo, insert: open }, { from: closeFrom, to, insert: close });
  return { edits, selFrom: Math.max(openTo, selected.from), selTo: Math.min(closeFrom, selected.to) };
}

/** `from`..`to` of the text with the given deletions made. */
function textWithout(text: string, from: number, to: number, deletions: readonly Range[]): string {
  let out = "";
  let at = from;
  for (const d of [...deletions].sort((x, y) => x.from - y.from)) {
    if (d.to <= at || d.from >= to) continue;
    out += text.slice(at, d.from);
    at = d.to;
  }
  return out + text.slice(at, to);
}

/**
 * Bold (`strong`), Italic (`em`), Strikethrough (`strike`) or inline Code (`code`) over
 * `from`..`to`. `tree`, when given, is a syntax tree of the whole text (the editor's); otherwise
 * the blocks around the selection are parsed.
 */
export function toggleInline(text: string, from: number, to: number, kind: InlineKind, tree?: Tree): TextEdit {
  if (from === to) return inLiteral(text, from, tree) ? { edits: [], anchor: from, head: to } : toggleInlineMarker(text, from, to, defaultMarker[kind]);
  const blocks = blocksIn(text, from, to, kind, tree);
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

/** Sorted, with edits at one place joined (a span's closing marker and the next one's opening). */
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
