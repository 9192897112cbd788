// The sets of characters a search pattern names (\w, \s, POSIX classes, PCRE2's own properties)
// with the members the disk search (PCRE2 with Unicode rules) gives them, as JavaScript class
// bodies, and the shapes that put them together.

export const word = "\\p{L}\\p{N}_";
export const vertical = "\\n\\u000b\\f\\r\\u0085\\u2028\\u2029";
export const horizontal = "\\t\\p{Zs}\\u180e";
// PCRE2's \s, [[:space:]], \p{Xps} and \p{Xsp}: separators, \h and \v (JavaScript's \s differs).
export const space = "\\p{Z}\\t-\\r\\u0085\\u180e";

/**
 * One character of a class, in the form a lookbehind reads it. The web view's engine reads a class
 * that holds characters of both planes one UTF-16 unit back in a lookbehind, so that after a
 * character outside the Basic Multilingual Plane (an emoji) `(?<=[\s\S])` fails and `\b` finds a
 * word's edge: each plane is read apart.
 */
export function behind(cls: string): string {
  return `(?:(?=${cls})[\\0-\\ud7ff\\ue000-\\uffff]|(?=${cls})[\\u{10000}-\\u{10ffff}])`;
}

const wordBehind = behind(`[${word}]`);
export const wordBoundary = `(?:(?<=${wordBehind})(?![${word}])|(?<!${wordBehind})(?=[${word}]))`;
export const notWordBoundary = `(?:(?<=${wordBehind})(?=[${word}])|(?<!${wordBehind})(?![${word}]))`;
/** The word ends of PCRE2's [[:<:]] and [[:>:]]. */
export const wordStart = `${wordBoundary}(?=[${word}])`;
export const wordEnd = `${wordBoundary}(?<=${wordBehind})`;
/** \A: no character before. */
export const textStart = `(?<!${behind("[\\s\\S]")})`;
/** `^`: the text's start or just after a CR or an LF (even the text's last). */
export const lineStart = `(?:${textStart}|(?<=[\\n\\r]))`;
/** `$`: just before a CR or an LF, or the text's end. */
export const lineEnd = "(?=[\\n\\r]|(?![\\s\\S]))";
// Neither a mark on paper nor a space: what [[:graph:]] and [[:print:]] leave out.
const invisible = "\\p{Cc}\\p{Cn}\\p{Co}\\p{Cs}\\u061c\\u180e\\u2066-\\u2069";

/** A set of characters: a class body, matched as [body], or as [^body] when negated. */
export interface CharSet {
  body: string;
  negated: boolean;
}
export const set = (body: string, negated = false): CharSet => ({ body, negated });

export const escapeSets: Record<string, CharSet> = {
  d: set("\\p{Nd}"),
  D: set("\\p{Nd}", true),
  w: set(word),
  W: set(word, true),
  s: set(space),
  S: set(space, true),
  h: set(horizontal),
  H: set(horizontal, true),
  v: set(vertical),
  V: set(vertical, true),
};

// With PCRE2's Unicode rules: most classes are properties, [[:punct:]] adds the ASCII symbols.
export const posixClasses: Record<string, CharSet> = {
  alpha: set("\\p{L}"),
  digit: set("\\p{Nd}"),
  alnum: set("\\p{L}\\p{N}"),
  word: set(word),
  space: set(space),
  blank: set(horizontal),
  upper: set("\\p{Lu}"),
  lower: set("\\p{Ll}"),
  punct: set("\\p{P}$+<=>^`|~"),
  cntrl: set("\\p{Cc}"),
  xdigit: set("0-9A-Fa-f"),
  print: set(`\\p{Zl}\\p{Zp}${invisible}`, true),
  graph: set(`\\p{Z}${invisible}`, true),
  ascii: set("\\u0000-\\u007f"),
};

// PCRE2's own properties.
export const xProperties: Record<string, CharSet> = {
  xan: set("\\p{L}\\p{N}"),
  xwd: set(word),
  xsp: set(space),
  xps: set(space),
  xuc: set("$@`\\u00a0-\\u{10ffff}"),
};
/** One character as a pattern writes it. */
export function literal(code: number): string {
  if (code === 0x0a) return "\\n";
  if (code === 0x0d) return "\\r";
  return `\\u{${code.toString(16)}}`;
}

/**
 * A class made of plain items and sets that exist only negated (\W, \H, \V, [:^alpha:]), which a
 * JavaScript class cannot hold: an alternation of classes for a class, and lookaheads that
 * exclude for a negated one.
 */
export function combineClass(items: string, negatedSets: string[], negate: boolean): string {
  if (negatedSets.length === 0) return `[${negate ? "^" : ""}${items}]`;
  if (!negate) return `(?:${[items ? `[${items}]` : null, ...negatedSets.map((s) => `[^${s}]`)].filter(Boolean).join("|")})`;
  // Neither an item nor outside any negated set: in every set, and no item.
  const [last, ...others] = negatedSets;
  return `(?:${items ? `(?![${items}])` : ""}${others.map((s) => `(?=[${s}])`).join("")}[${last}])`;
}
