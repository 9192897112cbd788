// The search's regular expressions are written for the engine that searches files on disk
// (PCRE2, Unicode-aware); the editor's own search runs them as JavaScript expressions with the
// `u` flag. This turns the one into the other so that a pattern means the same in both: escapes
// of any punctuation (`\"`, `\#`, `\<`), `\Q...\E`, `\x{...}`, `\h`, `\R`, braces and brackets
// that are plain text, POSIX classes and word ends, Unicode properties (scripts with their
// extensions, binary properties, PCRE2's own X properties), Python-style and other group names and
// references, `\A`, `\Z`, `\z` and `\G`, the Unicode meaning of `\w`, `\d`, `\s` and `\b`, and
// case-insensitive matching, which folds characters but not classes. What JavaScript cannot
// express is refused, with the disk search's wording, as is whatever the JavaScript engine then
// refuses itself. `^` and `$` are the anchors of each line, whose break is a CR, an LF or a CRLF.
import { escapeSets, lineEnd, lineStart, notWordBoundary, textStart, vertical, wordBoundary, type CharSet } from "./patternSets";
import { NeedsFoldFlag, notHere, PatternReader, Refusal } from "./patternReader";

export interface PatternOptions {
  caseSensitive: boolean;
}

/**
 * A translated pattern: its source and flags for `RegExp`: always `u`; `i` only for a
 * case-insensitive pattern that holds a back reference, which only the engine can compare without
 * regard to case; `y` when `\G` heads the pattern (a match only where the attempt starts).
 */
export type PatternTranslation = { ok: true; source: string; flags: string; namesBreak: boolean } | { ok: false; reason: string };

/** How a refused pattern is reported, as the disk search reports one. */
export function refusalText(reason: string, offset?: number): string {
  return `invalid search pattern: ${reason}${offset === undefined ? "" : ` at offset ${offset}`}`;
}

/** The characters a literal query escapes, as the disk search escapes them. */
export function escapeForPattern(query: string): string {
  return query.replace(/[\\.+*?()|[\]{}^$#&\-~]/g, "\\$&");
}

/** The pattern the disk search builds for a query. */
export function searchPatternOf(search: string, isRegex: boolean, wholeWord: boolean): string {
  const body = isRegex ? search : escapeForPattern(search);
  return wholeWord ? `\\b(?:${body})\\b` : body;
}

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

class Translator extends PatternReader {
  private depth = 0;
  /** For each group open, whether it is a lookbehind. */
  private open: boolean[] = [];
  private sticky = false;
  private alternatives = false;

  result(): PatternTranslation {
    const source = this.run();
    if (this.sticky && this.alternatives) throw new Refusal(notHere("\\G before alternatives of the whole pattern"), 0);
    // The web view's engine, in its compiled form, loses a match after a back reference in text
    // that holds a character above U+00FF (`(o)\\1!` finds nothing in "Ω oo!"); an empty
    // lookbehind makes it run the pattern another way, which finds it.
    const head = this.referring ? "(?<=)" : "";
    const flags = `u${this.mode === "flag" ? "i" : ""}${this.sticky ? "y" : ""}`;
    return { ok: true, source: head + source, flags, namesBreak: this.namesBreak };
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
        // Any character but a line break's.
        this.out += this.oneOf("[^\\n\\r]");
        this.i++;
      } else if (c === "^") {
        this.out += lineStart;
        this.i++;
      } else if (c === "$") {
        this.out += lineEnd;
        this.i++;
      } else if (c === ")" || c === "|") {
        if (c === ")") {
          this.depth--;
          if (this.open.pop()) this.behindDepth--;
        }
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
      this.enter(false);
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
      this.enter(plain[0].startsWith("(?<"));
      this.out += plain[0];
      this.i += plain[0].length;
      return;
    }
    const named = /^\(\?(?:P?<([A-Za-z_]\w*)>|'([A-Za-z_]\w*)')/.exec(rest);
    if (named) {
      this.groups++;
      this.enter(false);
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

  /** A group opens: a lookbehind or another. */
  private enter(lookbehind: boolean): void {
    this.depth++;
    this.open.push(lookbehind);
    if (lookbehind) this.behindDepth++;
  }

  private writeSet(s: CharSet): void {
    this.out += this.oneOf(`[${s.negated ? "^" : ""}${s.body}]`);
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
        this.out += textStart;
        this.i += 2;
        return;
      case "z":
        this.out += "(?![\\s\\S])";
        this.i += 2;
        return;
      case "Z":
        this.out += "(?=(?:\\r\\n|[\\n\\r])?(?![\\s\\S]))";
        this.i += 2;
        return;
      case "G":
        // At the head of the pattern: each match starts where the attempt does (the flag y).
        if (at !== 0) throw new Refusal(notHere("\\G anywhere but at the start of the pattern"), at);
        this.sticky = true;
        this.i += 2;
        return;
      case "R":
        this.out += `(?:\\r\\n|${this.oneOf(`[${vertical}]`)})`;
        this.i += 2;
        return;
      case "N":
        if (p[at + 2] !== "{") {
          this.out += this.oneOf("[^\\n\\r]");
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

}

/** Compiles a pattern the way the editor's search runs it (flags g and m added); the refusal otherwise. */
export function compileSearchPattern(pattern: string, options: PatternOptions): { ok: true; regexp: RegExp; namesBreak: boolean } | { ok: false; reason: string } {
  const translated = translatePattern(pattern, options);
  if (!translated.ok) return translated;
  try {
    return { ok: true, regexp: new RegExp(translated.source, `g${translated.flags}`), namesBreak: translated.namesBreak };
  } catch (e) {
    const message = e instanceof Error ? e.message.replace(/^Invalid regular expression:\s*(\/.*\/[a-z]*:\s*)?/i, "") : String(e);
    return { ok: false, reason: refusalText(message) };
  }
}
