// The search's regular expressions are written for the engine that searches files on disk
// (PCRE2, Unicode-aware); the editor's own search runs them as JavaScript expressions with the
// `u` flag. This turns the one into the other so that a pattern means the same in both: escapes
// of any punctuation (`\"`, `\#`, `\<`), `\Q...\E`, `\x{...}`, `\h`, `\R`, braces and brackets
// that are plain text, POSIX classes, Python-style and other group names and references, and
// the Unicode meaning of `\w`, `\d` and `\b`. What JavaScript cannot express is refused, with the
// disk search's wording, as is whatever the JavaScript engine then refuses itself.
// (`^` and `$` stay as the editor has them: at line starts and ends.)

export type PatternTranslation = { ok: true; source: string } | { ok: false; reason: string };

/** How a refused pattern is reported, as the disk search reports one. */
export function refusalText(reason: string, offset?: number): string {
  return `invalid search pattern: ${reason}${offset === undefined ? "" : ` at offset ${offset}`}`;
}

const word = "\\p{L}\\p{N}_";
const vertical = "\\n\\u000b\\f\\r\\u0085\\u2028\\u2029";
const horizontal = "\\t \\u00a0\\u1680\\u180e\\u2000-\\u200a\\u202f\\u205f\\u3000";
const wordBoundary = `(?:(?<=[${word}])(?![${word}])|(?<![${word}])(?=[${word}]))`;
const notWordBoundary = `(?:(?<=[${word}])(?=[${word}])|(?<![${word}])(?![${word}]))`;

/** Class items: what goes inside brackets as is; `negated` sets are those written as [^...] only. */
const classItems: Record<string, { inside?: string; negated?: string }> = {
  d: { inside: "\\p{Nd}" },
  D: { inside: "\\P{Nd}" },
  w: { inside: word },
  W: { negated: word },
  s: { inside: "\\s" },
  S: { inside: "\\S" },
  h: { inside: horizontal },
  H: { negated: horizontal },
  v: { inside: vertical },
  V: { negated: vertical },
};

const posixClasses: Record<string, string> = {
  alpha: "\\p{L}",
  digit: "\\p{Nd}",
  alnum: "\\p{L}\\p{N}",
  word,
  space: "\\s",
  blank: "\\t\\p{Zs}",
  upper: "\\p{Lu}",
  lower: "\\p{Ll}",
  punct: "\\p{P}",
  cntrl: "\\p{Cc}",
  xdigit: "0-9A-Fa-f",
  print: "\\P{C}",
  graph: "\\P{C}",
  ascii: "\\u0000-\\u007f",
};

const generalCategories = new Set(
  "C Cc Cf Cn Co Cs L Ll Lm Lo Lt Lu M Mc Me Mn N Nd Nl No P Pc Pd Pe Pf Pi Po Ps S Sc Sk Sm So Z Zl Zp Zs".split(" "),
);

/** One character as a pattern writes it; line breaks as \\n and \\r, by which the editor's search
 *  knows that a pattern may match across lines. */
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

const notHere = (what: string) => `${what} is not supported by the search of documents the editor holds`;

export function translatePattern(pattern: string): PatternTranslation {
  try {
    return { ok: true, source: new Translator(pattern).run() };
  } catch (e) {
    if (e instanceof Refusal) return { ok: false, reason: refusalText(e.reason, e.offset) };
    throw e;
  }
}

class Translator {
  private i = 0;
  private out = "";
  private groups = 0;

  constructor(private readonly p: string) {}

  run(): string {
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
      } else {
        const code = p.codePointAt(at)!;
        this.out += String.fromCodePoint(code);
        this.i += code > 0xffff ? 2 : 1;
      }
    }
    return this.out;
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
      this.out += plain[0];
      this.i += plain[0].length;
      return;
    }
    const named = /^\(\?(?:P?<([A-Za-z_]\w*)>|'([A-Za-z_]\w*)')/.exec(rest);
    if (named) {
      this.groups++;
      this.out += `(?<${named[1] ?? named[2]}>`;
      this.i += named[0].length;
      return;
    }
    const reference = /^\(\?P=([A-Za-z_]\w*)\)/.exec(rest);
    if (reference) {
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

  /** An escape outside a class; writes its JavaScript form. */
  private escape(): void {
    const p = this.p;
    const at = this.i;
    const c = p[at + 1];
    if (c === undefined) throw new Refusal("\\ at end of pattern", at + 1);
    const item = classItems[c];
    if (item) {
      // Bracketed, also \\D: the editor's search reads \\D, \\W, \\s and [^ as "may match a line break".
      if (c === "s" || c === "S") this.out += `\\${c}`;
      else if (c === "D") this.out += "[^\\p{Nd}]";
      else this.out += item.inside !== undefined ? `[${item.inside}]` : `[^${item.negated}]`;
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
        for (const ch of text) this.out += literal(ch.codePointAt(0)!);
        this.i = end < 0 ? p.length : end + 2;
        return;
      }
      case "E":
        this.i += 2;
        return;
      case "G":
      case "K":
      case "X":
      case "C":
        throw new Refusal(notHere(`\\${c}`), at);
      case "k":
      case "g": {
        const ref = /^\\[gk](?:<([A-Za-z_]\w*)>|'([A-Za-z_]\w*)'|\{([A-Za-z_]\w*)\})/.exec(p.slice(at));
        if (ref) {
          this.out += `\\k<${ref[1] ?? ref[2] ?? ref[3]}>`;
          this.i += ref[0].length;
          return;
        }
        const numbered = c === "g" ? /^\\g(?:\{([-+]?\d+)\}|([-+]?\d+))/.exec(p.slice(at)) : null;
        if (numbered) {
          const text = numbered[1] ?? numbered[2];
          const n = text.startsWith("-") ? this.groups + 1 + Number(text) : text.startsWith("+") ? NaN : Number(text);
          if (!(n > 0)) throw new Refusal(notHere(`the reference ${numbered[0]}`), at);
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
      this.out += literal(code);
      return;
    }
    // A back reference: \1 to \9 always, a longer number when it names a group opened so far.
    const digits = /^\\([1-9]\d*)/.exec(p.slice(at));
    if (digits) {
      this.out += `(?:\\${digits[1]})`;
      this.i += digits[0].length;
      return;
    }
    if (c === "p" || c === "P") {
      this.out += this.property();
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

  /** \p{...}, \P{...} and \pX: general categories as they are, other names as scripts. */
  private property(): string {
    const p = this.p;
    const at = this.i;
    const m = /^\\([pP])(?:\{(\^?)([^}]*)\}|([A-Za-z]))/.exec(p.slice(at));
    if (!m) throw new Refusal("malformed \\P or \\p sequence", at + 2);
    this.i += m[0].length;
    const negate = (m[1] === "P") !== (m[2] === "^");
    const name = (m[3] ?? m[4]).replace(/[\s_-]/g, "");
    const P = negate ? "P" : "p";
    if (name === "Any") return negate ? "[^\\s\\S]" : "[\\s\\S]";
    if (name === "L&" || name === "LC") return negate ? "[^\\p{Lu}\\p{Ll}\\p{Lt}]" : "[\\p{Lu}\\p{Ll}\\p{Lt}]";
    const category = [...generalCategories].find((g) => g.toLowerCase() === name.toLowerCase());
    if (category) return `\\${P}{${category}}`;
    const script = name.charAt(0).toUpperCase() + name.slice(1).toLowerCase();
    return `\\${P}{Script=${script}}`;
  }

  /** A hyphen after a set in a class is plain text before the closing bracket, and no range otherwise. */
  private hyphenAfterSet(): string {
    if (this.p[this.i] !== "-") return "";
    if (this.p[this.i + 1] !== "]") throw new Refusal("invalid range in character class", this.i + 1);
    this.i++;
    return "\\-";
  }

  /** A bracketed class, read to its end. */
  private characterClass(): void {
    const p = this.p;
    this.i++;
    let negate = false;
    if (p[this.i] === "^") {
      negate = true;
      this.i++;
    }
    let items = "";
    const negatedSets: string[] = [];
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
          const set = posixClasses[posix[2]];
          if (set === undefined) throw new Refusal("unknown POSIX class name", at);
          if (posix[1]) negatedSets.push(set);
          else items += set;
          this.i += posix[0].length;
          items += this.hyphenAfterSet();
          continue;
        }
        items += "\\[";
        this.i++;
        continue;
      }
      if (c === "\\") {
        const e = p[at + 1];
        const item = e === undefined ? undefined : classItems[e];
        if (item) {
          if (item.inside !== undefined) items += item.inside;
          else negatedSets.push(item.negated!);
          this.i += 2;
          items += this.hyphenAfterSet();
          continue;
        }
        if (e === "b") {
          items += literal(8);
          this.i += 2;
          continue;
        }
        if (e === "p" || e === "P") {
          const property = this.property();
          if (property.startsWith("[")) {
            if (property.startsWith("[^")) negatedSets.push(property.slice(2, -1));
            else items += property.slice(1, -1);
          } else items += property;
          continue;
        }
        if (e === "Q") {
          const end = p.indexOf("\\E", at + 2);
          for (const ch of p.slice(at + 2, end < 0 ? p.length : end)) items += literal(ch.codePointAt(0)!);
          this.i = end < 0 ? p.length : end + 2;
          continue;
        }
        if (e === "E") {
          this.i += 2;
          continue;
        }
        const code = this.characterEscape();
        if (code !== null) {
          items += literal(code);
          continue;
        }
        throw new Refusal(`escape sequence \\${e} is invalid in character class`, at + 1);
      }
      if (c === "]" || c === "^") items += `\\${c}`;
      else items += c;
      this.i++;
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

/** Compiles a translated pattern the way the editor's search runs it; the refusal otherwise. */
export function compileSearchPattern(pattern: string, flags: string): { ok: true; regexp: RegExp } | { ok: false; reason: string } {
  const translated = translatePattern(pattern);
  if (!translated.ok) return translated;
  try {
    return { ok: true, regexp: new RegExp(translated.source, flags) };
  } catch (e) {
    const message = e instanceof Error ? e.message.replace(/^Invalid regular expression:\s*(\/.*\/[a-z]*:\s*)?/i, "") : String(e);
    return { ok: false, reason: refusalText(message) };
  }
}
