// The search's regular expressions are written for the engine that searches files on disk
// (PCRE2, Unicode-aware); the editor's own search runs them as JavaScript expressions with the
// `u` flag. This turns the one into the other so that a pattern means the same in both: escapes
// of any punctuation (`\"`, `\#`, `\<`), `\Q...\E`, `\x{...}`, `\h`, `\R`, braces and brackets
// that are plain text, POSIX classes and word ends, Unicode properties (scripts with their
// extensions, binary properties, PCRE2's own X properties), Python-style and other group names and
// references, `\A`, `\Z`, `\z` and `\G`, the Unicode meaning of `\w`, `\d`, `\s` and `\b`, and
// case-insensitive matching, which folds characters but not classes. What JavaScript cannot
// express is refused, with the disk search's wording, as is whatever the JavaScript engine then
// refuses itself. (`^` and `$` stay as the editor has them: at line starts and ends.)
import { caseVariants, caseVariantsInRange, closedUnderCase } from "./caseFolding";
import { binaryByName, categoryByName, looseName, scriptByName } from "./unicodeNames";

export interface PatternOptions {
  caseSensitive: boolean;
}

/**
 * A translated pattern: its source and flags for `RegExp`: always `u`; `i` only for a
 * case-insensitive pattern that holds a back reference, which only the engine can compare without
 * regard to case; `y` when `\G` heads the pattern (a match only where the attempt starts).
 */
export type PatternTranslation = { ok: true; source: string; flags: string } | { ok: false; reason: string };

/** How a refused pattern is reported, as the disk search reports one. */
export function refusalText(reason: string, offset?: number): string {
  return `invalid search pattern: ${reason}${offset === undefined ? "" : ` at offset ${offset}`}`;
}

const word = "\\p{L}\\p{N}_";
const vertical = "\\n\\u000b\\f\\r\\u0085\\u2028\\u2029";
const horizontal = "\\t\\p{Zs}\\u180e";
// PCRE2's \s, [[:space:]], \p{Xps} and \p{Xsp}: separators, \h and \v (JavaScript's \s differs).
const space = "\\p{Z}\\t-\\r\\u0085\\u180e";
const wordBoundary = `(?:(?<=[${word}])(?![${word}])|(?<![${word}])(?=[${word}]))`;
const notWordBoundary = `(?:(?<=[${word}])(?=[${word}])|(?<![${word}])(?![${word}]))`;
// Neither a mark on paper nor a space: what [[:graph:]] and [[:print:]] leave out.
const invisible = "\\p{Cc}\\p{Cn}\\p{Co}\\p{Cs}\\u061c\\u180e\\u2066-\\u2069";

/** A set of characters: a class body, matched as [body], or as [^body] when negated. */
interface CharSet {
  body: string;
  negated: boolean;
}
const set = (body: string, negated = false): CharSet => ({ body, negated });

const escapeSets: Record<string, CharSet> = {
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
const posixClasses: Record<string, CharSet> = {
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
const xProperties: Record<string, CharSet> = {
  xan: set("\\p{L}\\p{N}"),
  xwd: set(word),
  xsp: set(space),
  xps: set(space),
  xuc: set("$@`\\u00a0-\\u{10ffff}"),
};
/** One character as a pattern writes it. */
function literal(code: number): string {
  if (code === 0x0a) return "\\n";
  if (code === 0x0d) return "\\r";
  return `\\u{${code.toString(16)}}`;
}

class Refusal {
  constructor(
    readonly reason: string,
    readonly offset: number,
  ) {}
}

/** Thrown when a case-insensitive pattern turns out to hold a back reference. */
class NeedsFoldFlag {}

const notHere = (what: string) => `${what} is not supported by the search of documents the editor holds`;

/**
 * How case is matched: exactly; without regard to case by spelling out each character's case
 * variants; or by JavaScript's `i` flag, which back references need and which widens classes
 * too, so that a class it would change (\p{Lu}) is refused.
 */
type CaseMode = "exact" | "spelled" | "flag";

export function translatePattern(pattern: string, options: PatternOptions = { caseSensitive: true }): PatternTranslation {
  try {
    try {
      return new Translator(pattern, options.caseSensitive ? "exact" : "spelled").result();
    } catch (e) {
      if (!(e instanceof NeedsFoldFlag)) throw e;
      return new Translator(pattern, "flag").result();
    }
  } catch (e) {
    if (e instanceof Refusal) return { ok: false, reason: refusalText(e.reason, e.offset) };
    throw e;
  }
}

class Translator {
  private i = 0;
  private out = "";
  private groups = 0;
  private depth = 0;
  private sticky = false;
  private alternatives = false;

  constructor(
    private readonly p: string,
    private readonly mode: CaseMode,
  ) {}

  result(): PatternTranslation {
    const source = this.run();
    if (this.sticky && this.alternatives) throw new Refusal(notHere("\\G before alternatives of the whole pattern"), 0);
    return { ok: true, source, flags: `u${this.mode === "flag" ? "i" : ""}${this.sticky ? "y" : ""}` };
  }

  private run(): string {
    const p = this.p;
    while (this.i < p.length) {
      const at = this.i;
      const c = p[at];
      if (c === "\\") this.escape();
      else if (c === "[") this.characterClass();
      else if (c === "(") this.group();
      else if (c === "{") {
        const quantifier = /^\{\d+(,\d*)?\}/.exec(p.slice(at));
        if (quantifier) {
          this.out += quantifier[0];
          this.i += quantifier[0].length;
          this.possessive();
        } else {
          this.out += "\\{";
          this.i++;
        }
      } else if (c === "}" || c === "]") {
        this.out += `\\${c}`;
        this.i++;
      } else if (c === "*" || c === "+" || c === "?") {
        this.out += c;
        this.i++;
        this.possessive();
      } else if (c === ".") {
        // Any character but a line feed, a carriage return included.
        this.out += "[^\\n]";
        this.i++;
      } else if (c === ")" || c === "|" || c === "^" || c === "$") {
        if (c === ")") this.depth--;
        if (c === "|" && this.depth === 0) this.alternatives = true;
        this.out += c;
        this.i++;
      } else {
        const code = p.codePointAt(at)!;
        this.out += this.char(code);
        this.i += code > 0xffff ? 2 : 1;
      }
    }
    return this.out;
  }

  /** A character outside a class, with its case variants when case does not count. */
  private char(code: number): string {
    if (this.mode !== "spelled") return literal(code);
    const variants = caseVariants(code);
    return variants.length > 1 ? `[${variants.map(literal).join("")}]` : literal(code);
  }

  /** A character inside a class, likewise. */
  private classChar(code: number): string {
    if (this.mode !== "spelled") return literal(code);
    return caseVariants(code).map(literal).join("");
  }

  /** A set as the pattern uses it, refused where the `i` flag would change its members. */
  private checked(s: CharSet, what: string, at: number): CharSet {
    if (this.mode === "flag" && !closedUnderCase(s.body, s.negated))
      throw new Refusal(notHere(`${what} in a case-insensitive pattern with a back reference`), at);
    return s;
  }

  private backReference(): void {
    if (this.mode === "spelled") throw new NeedsFoldFlag();
  }

  /** A quantifier just written: a following `+` makes it possessive, which JavaScript lacks. */
  private possessive(): void {
    if (this.p[this.i] === "+") throw new Refusal(notHere("a possessive quantifier"), this.i);
    if (this.p[this.i] === "?") {
      this.out += "?";
      this.i++;
    }
  }

  private group(): void {
    const p = this.p;
    const at = this.i;
    const rest = p.slice(at);
    if (rest.startsWith("(*")) throw new Refusal(notHere("a (*...) setting or verb"), at);
    if (!rest.startsWith("(?")) {
      this.groups++;
      this.depth++;
      this.out += "(";
      this.i++;
      return;
    }
    if (rest.startsWith("(?#")) {
      const end = p.indexOf(")", at);
      if (end < 0) throw new Refusal("missing ) at end of (?# comment", p.length);
      this.i = end + 1;
      return;
    }
    const plain = /^\(\?(?::|=|!|<=|<!)/.exec(rest);
    if (plain) {
      this.depth++;
      this.out += plain[0];
      this.i += plain[0].length;
      return;
    }
    const named = /^\(\?(?:P?<([A-Za-z_]\w*)>|'([A-Za-z_]\w*)')/.exec(rest);
    if (named) {
      this.groups++;
      this.depth++;
      this.out += `(?<${named[1] ?? named[2]}>`;
      this.i += named[0].length;
      return;
    }
    const reference = /^\(\?P=([A-Za-z_]\w*)\)/.exec(rest);
    if (reference) {
      this.backReference();
      this.out += `\\k<${reference[1]}>`;
      this.i += reference[0].length;
      return;
    }
    const what =
      rest[2] === ">"
        ? "an atomic group (?>...)"
        : rest[2] === "|"
          ? "a branch reset group (?|...)"
          : rest[2] === "("
            ? "a conditional group (?(...)...)"
            : /^\(\?[-+]?\d|^\(\?R|^\(\?&|^\(\?P>/.test(rest)
              ? "a subroutine call or recursion"
              : rest[2] === "C"
                ? "a callout (?C...)"
                : "an inline option setting such as (?i)";
    throw new Refusal(notHere(what), at);
  }

  private writeSet(s: CharSet): void {
    this.out += `[${s.negated ? "^" : ""}${s.body}]`;
  }

  /** An escape outside a class; writes its JavaScript form. */
  private escape(): void {
    const p = this.p;
    const at = this.i;
    const c = p[at + 1];
    if (c === undefined) throw new Refusal("\\ at end of pattern", at + 1);
    const item = escapeSets[c];
    if (item) {
      this.writeSet(this.checked(item, `\\${c}`, at));
      this.i += 2;
      return;
    }
    switch (c) {
      case "b":
        this.out += wordBoundary;
        this.i += 2;
        return;
      case "B":
        this.out += notWordBoundary;
        this.i += 2;
        return;
      case "A":
        this.out += "(?<![\\s\\S])";
        this.i += 2;
        return;
      case "z":
        this.out += "(?![\\s\\S])";
        this.i += 2;
        return;
      case "Z":
        this.out += "(?=\\n?(?![\\s\\S]))";
        this.i += 2;
        return;
      case "G":
        // At the head of the pattern: each match starts where the attempt does (the flag y).
        if (at !== 0) throw new Refusal(notHere("\\G anywhere but at the start of the pattern"), at);
        this.sticky = true;
        this.i += 2;
        return;
      case "R":
        this.out += `(?:\\r\\n|[${vertical}])`;
        this.i += 2;
        return;
      case "N":
        if (p[at + 2] !== "{") {
          this.out += "[^\\n]";
          this.i += 2;
          return;
        }
        break;
      case "Q": {
        const end = p.indexOf("\\E", at + 2);
        const text = p.slice(at + 2, end < 0 ? p.length : end);
        for (const ch of text) this.out += this.char(ch.codePointAt(0)!);
        this.i = end < 0 ? p.length : end + 2;
        return;
      }
      case "E":
        this.i += 2;
        return;
      case "K":
      case "X":
      case "C":
        throw new Refusal(notHere(`\\${c}`), at);
      case "k":
      case "g": {
        const ref = /^\\[gk](?:<([A-Za-z_]\w*)>|'([A-Za-z_]\w*)'|\{([A-Za-z_]\w*)\})/.exec(p.slice(at));
        if (ref) {
          this.backReference();
          this.out += `\\k<${ref[1] ?? ref[2] ?? ref[3]}>`;
          this.i += ref[0].length;
          return;
        }
        const numbered = c === "g" ? /^\\g(?:\{([-+]?\d+)\}|([-+]?\d+))/.exec(p.slice(at)) : null;
        if (numbered) {
          const text = numbered[1] ?? numbered[2];
          const n = text.startsWith("-") ? this.groups + 1 + Number(text) : text.startsWith("+") ? NaN : Number(text);
          if (!(n > 0)) throw new Refusal(notHere(`the reference ${numbered[0]}`), at);
          this.backReference();
          this.out += `(?:\\${n})`;
          this.i += numbered[0].length;
          return;
        }
        if (c === "g") throw new Refusal(notHere("a subroutine call \\g<...>"), at);
        break;
      }
    }
    const code = this.characterEscape();
    if (code !== null) {
      this.out += this.char(code);
      return;
    }
    // A back reference: \1 to \9 always, a longer number when it names a group opened so far.
    const digits = /^\\([1-9]\d*)/.exec(p.slice(at));
    if (digits) {
      this.backReference();
      this.out += `(?:\\${digits[1]})`;
      this.i += digits[0].length;
      return;
    }
    if (c === "p" || c === "P") {
      this.writeSet(this.property());
      return;
    }
    // Letters and digits without a meaning are refused by both engines; JavaScript says so below.
    this.out += p.slice(at, at + 2);
    this.i += 2;
  }

  /** An escape that stands for one character, as its code point; null for any other escape. */
  private characterEscape(): number | null {
    const p = this.p;
    const at = this.i;
    const c = p[at + 1];
    const simple: Record<string, number> = { a: 7, e: 0x1b, f: 0x0c, n: 0x0a, r: 0x0d, t: 0x09 };
    if (c in simple) {
      this.i += 2;
      return simple[c];
    }
    const rest = p.slice(at);
    let m: RegExpExecArray | null;
    if ((m = /^\\x\{([0-9A-Fa-f]+)\}/.exec(rest)) || (m = /^\\o\{([0-7]+)\}/.exec(rest)) || (m = /^\\N\{U\+([0-9A-Fa-f]+)\}/.exec(rest))) {
      const code = parseInt(m[1], m[0][1] === "o" ? 8 : 16);
      if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) throw new Refusal("character code point value in \\x{} or \\o{} is too large", at);
      this.i += m[0].length;
      return code;
    }
    if ((m = /^\\x([0-9A-Fa-f]{0,2})/.exec(rest))) {
      this.i += m[0].length;
      return m[1] ? parseInt(m[1], 16) : 0;
    }
    if ((m = /^\\0([0-7]{0,2})/.exec(rest))) {
      this.i += m[0].length;
      return m[1] ? parseInt(m[1], 8) : 0;
    }
    // \10 and up name a group when there are that many so far, else they are octal.
    if ((m = /^\\([1-9]\d+)/.exec(rest)) && Number(m[1]) > this.groups && /^[0-7]+$/.test(m[1].slice(0, 3))) {
      const octal = /^[0-7]{1,3}/.exec(m[1])![0];
      this.i += 1 + octal.length;
      return parseInt(octal, 8);
    }
    if (c === "c") {
      const ch = p[at + 2];
      if (ch === undefined || ch.charCodeAt(0) < 0x20 || ch.charCodeAt(0) > 0x7e) throw new Refusal("\\c must be followed by a printable ASCII character", at + 2);
      this.i += 3;
      return ch.toUpperCase().charCodeAt(0) ^ 0x40;
    }
    // Any character that is not a letter or digit stands for itself.
    const code = p.codePointAt(at + 1)!;
    if (!/[\p{L}\p{N}]/u.test(String.fromCodePoint(code))) {
      this.i += code > 0xffff ? 3 : 2;
      return code;
    }
    return null;
  }

  /**
   * \p{...}, \P{...} and \pX, with PCRE2's names: general categories, its X properties, scripts
   * (a bare name takes in the characters used with that script too, as Script_Extensions says;
   * `sc:` and `script=` the script alone, `scx:` both) and binary properties.
   */
  private property(): CharSet {
    const p = this.p;
    const at = this.i;
    const m = /^\\([pP])(?:\{(\^?)([^}]*)\}|([A-Za-z]))/.exec(p.slice(at));
    if (!m) throw new Refusal("malformed \\P or \\p sequence", at + 2);
    this.i += m[0].length;
    const negated = (m[1] === "P") !== (m[2] === "^");
    const text = m[3] ?? m[4];
    const unknown = () => new Refusal("unknown property after \\P or \\p", this.i);
    const what = m[0];
    const of = (body: string) => this.checked(set(body, negated), what, at);
    const split = /^([^:=]*)[:=](.*)$/.exec(text);
    if (split) {
      const key = looseName(split[1]);
      const value = looseName(split[2]);
      if (key === "sc" || key === "script" || key === "scx" || key === "scriptextensions") {
        const script = scriptByName.get(value);
        if (!script) throw unknown();
        const alone = key === "sc" || key === "script" || script === "Common" || script === "Inherited";
        return of(`\\p{${alone ? "Script" : "Script_Extensions"}=${script}}`);
      }
      if (key === "bc" || key === "bidiclass") throw new Refusal(notHere("the Bidi_Class property"), at);
      throw unknown();
    }
    const name = looseName(text);
    if (name === "any") return of("\\s\\S");
    if (name === "l&" || name === "lc") return of("\\p{Lu}\\p{Ll}\\p{Lt}");
    const category = categoryByName.get(name);
    if (category) return of(`\\p{${category}}`);
    const x = xProperties[name];
    if (x) return of(x.body);
    const script = scriptByName.get(name);
    // Common and Inherited are the scripts of their characters alone, as PCRE2 has them.
    if (script) return of(`\\p{${script === "Common" || script === "Inherited" ? "Script" : "Script_Extensions"}=${script}}`);
    const binary = binaryByName.get(name);
    if (binary) return of(`\\p{${binary}}`);
    throw unknown();
  }

  /** A hyphen after a set in a class is plain text before the closing bracket, and no range otherwise. */
  private hyphenAfterSet(): string {
    if (this.p[this.i] !== "-") return "";
    if (this.p[this.i + 1] !== "]") throw new Refusal("invalid range in character class", this.i + 1);
    this.i++;
    return "\\-";
  }

  /** One character of a class, as a code point, or null when the class goes on with something else. */
  private classCode(): number | null {
    const p = this.p;
    const c = p[this.i];
    if (c === "\\") {
      const e = p[this.i + 1];
      if (e === "b") {
        this.i += 2;
        return 8;
      }
      if (e !== undefined && (escapeSets[e] || "pPQE".includes(e))) return null;
      const at = this.i;
      const code = this.characterEscape();
      if (code === null) throw new Refusal(`escape sequence \\${e} is invalid in character class`, at + 1);
      return code;
    }
    if (c === "[" && /^\[:\^?[a-z]+:\]/.test(p.slice(this.i))) return null;
    const code = p.codePointAt(this.i)!;
    this.i += code > 0xffff ? 2 : 1;
    return code;
  }

  /** A bracketed class, read to its end. */
  private characterClass(): void {
    const p = this.p;
    const start = this.i;
    // PCRE2's word ends: the start and the end of a word.
    if (p.startsWith("[[:<:]]", start) || p.startsWith("[[:>:]]", start)) {
      this.out += `${wordBoundary}(?${p[start + 3] === "<" ? "" : "<"}=[${word}])`;
      this.i += 7;
      return;
    }
    this.i++;
    let negate = false;
    if (p[this.i] === "^") {
      negate = true;
      this.i++;
    }
    let items = "";
    const negatedSets: string[] = [];
    const addSet = (s: CharSet) => {
      if (s.negated) negatedSets.push(s.body);
      else items += s.body;
    };
    let first = true;
    for (;;) {
      if (this.i >= p.length) throw new Refusal("missing terminating ] for character class", p.length);
      const at = this.i;
      const c = p[at];
      if (c === "]" && !first) {
        this.i++;
        break;
      }
      first = false;
      if (c === "[") {
        const posix = /^\[:(\^?)([a-z]+):\]/.exec(p.slice(at));
        if (posix) {
          const known = posixClasses[posix[2]];
          if (known === undefined) throw new Refusal("unknown POSIX class name", at);
          addSet(this.checked(set(known.body, known.negated !== (posix[1] === "^")), posix[0], at));
          this.i += posix[0].length;
          items += this.hyphenAfterSet();
          continue;
        }
      }
      if (c === "\\") {
        const e = p[at + 1];
        const item = e === undefined ? undefined : escapeSets[e];
        if (item) {
          addSet(this.checked(item, `\\${e}`, at));
          this.i += 2;
          items += this.hyphenAfterSet();
          continue;
        }
        if (e === "p" || e === "P") {
          addSet(this.property());
          continue;
        }
        if (e === "Q") {
          const end = p.indexOf("\\E", at + 2);
          for (const ch of p.slice(at + 2, end < 0 ? p.length : end)) items += this.classChar(ch.codePointAt(0)!);
          this.i = end < 0 ? p.length : end + 2;
          continue;
        }
        if (e === "E") {
          this.i += 2;
          continue;
        }
      }
      const low = this.classCode()!;
      // A range: a hyphen between two characters, not before the closing bracket.
      if (p[this.i] === "-" && p[this.i + 1] !== "]" && this.i + 1 < p.length) {
        const save = this.i;
        this.i++;
        const high = this.classCode();
        if (high !== null) {
          if (high < low) throw new Refusal("range out of order in character class", this.i - 1);
          items += `${literal(low)}-${literal(high)}`;
          if (this.mode === "spelled") items += caseVariantsInRange(low, high).map(literal).join("");
          continue;
        }
        this.i = save;
      }
      items += this.classChar(low);
    }
    this.out += combineClass(items, negatedSets, negate);
  }
}

/**
 * A class made of plain items and sets that exist only negated (\W, \H, \V, [:^alpha:]), which a
 * JavaScript class cannot hold: an alternation of classes for a class, and lookaheads that
 * exclude for a negated one.
 */
function combineClass(items: string, negatedSets: string[], negate: boolean): string {
  if (negatedSets.length === 0) return `[${negate ? "^" : ""}${items}]`;
  if (!negate) return `(?:${[items ? `[${items}]` : null, ...negatedSets.map((s) => `[^${s}]`)].filter(Boolean).join("|")})`;
  // Neither an item nor outside any negated set: in every set, and no item.
  const [last, ...others] = negatedSets;
  return `(?:${items ? `(?![${items}])` : ""}${others.map((s) => `(?=[${s}])`).join("")}[${last}])`;
}

/** Compiles a pattern the way the editor's search runs it (flags g and m added); the refusal otherwise. */
export function compileSearchPattern(pattern: string, options: PatternOptions): { ok: true; regexp: RegExp } | { ok: false; reason: string } {
  const translated = translatePattern(pattern, options);
  if (!translated.ok) return translated;
  try {
    return { ok: true, regexp: new RegExp(translated.source, `gm${translated.flags}`) };
  } catch (e) {
    const message = e instanceof Error ? e.message.replace(/^Invalid regular expression:\s*(\/.*\/[a-z]*:\s*)?/i, "") : String(e);
    return { ok: false, reason: refusalText(message) };
  }
}
