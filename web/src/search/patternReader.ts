// Reading a search pattern written for the disk search (PCRE2): the parts that stand for one
// character or a set of them (escapes, properties, bracketed classes), shared by the translation
// of the whole pattern (searchPattern.ts).
import { caseVariants, caseVariantsInRange, closedUnderCase } from "./caseFolding";
import { behind, combineClass, escapeSets, literal, posixClasses, set, wordEnd, wordStart, xProperties, type CharSet } from "./patternSets";
import { binaryByName, categoryByName, looseName, scriptByName } from "./unicodeNames";

export class Refusal {
  constructor(
    readonly reason: string,
    readonly offset: number,
  ) {}
}

/** Thrown when a case-insensitive pattern turns out to hold a back reference. */
export class NeedsFoldFlag {}

export const notHere = (what: string) => `${what} is not supported by the search of documents the editor holds`;

/**
 * How case is matched: exactly; without regard to case by spelling out each character's case
 * variants; or by JavaScript's `i` flag, which back references need and which widens classes
 * too, so that a class it would change (\p{Lu}) is refused.
 */
export type CaseMode = "exact" | "spelled" | "flag";

/** The reading position in a pattern and the JavaScript written so far. */
export abstract class PatternReader {
  protected i = 0;
  protected out = "";
  protected groups = 0;
  /** How many lookbehinds the reading is in. */
  protected behindDepth = 0;
  /** Whether the pattern holds a back reference. */
  protected referring = false;
  /** Whether the pattern names a CR or an LF itself, as a character or in a class. */
  protected namesBreak = false;

  constructor(
    protected readonly p: string,
    protected readonly mode: CaseMode,
  ) {}

  /** A class that matches one character, as written where the reading is. */
  protected oneOf(cls: string): string {
    return this.behindDepth > 0 ? behind(cls) : cls;
  }

  /** A character outside a class, with its case variants when case does not count. */
  protected char(code: number): string {
    this.noteBreak(code, code);
    if (this.mode !== "spelled") return literal(code);
    const variants = caseVariants(code);
    return variants.length > 1 ? this.oneOf(`[${variants.map(literal).join("")}]`) : literal(code);
  }

  /** A character inside a class, likewise. */
  protected classChar(code: number): string {
    this.noteBreak(code, code);
    if (this.mode !== "spelled") return literal(code);
    return caseVariants(code).map(literal).join("");
  }

  /** Notes a character, or the ends of a range, that is a CR or an LF. */
  protected noteBreak(low: number, high: number): void {
    if (low === 0x0a || low === 0x0d || high === 0x0a || high === 0x0d) this.namesBreak = true;
  }

  /** A set as the pattern uses it, refused where the `i` flag would change its members. */
  protected checked(s: CharSet, what: string, at: number): CharSet {
    if (this.mode === "flag" && !closedUnderCase(s.body, s.negated))
      throw new Refusal(notHere(`${what} in a case-insensitive pattern with a back reference`), at);
    return s;
  }

  protected backReference(): void {
    if (this.mode === "spelled") throw new NeedsFoldFlag();
    this.referring = true;
  }


  /** An escape that stands for one character, as its code point; null for any other escape. */
  protected characterEscape(): number | null {
    const p = this.p;
    const at = this.i;
    const c = p[at + 1];
    // A pattern being typed ends there often, in a class too.
    if (c === undefined) throw new Refusal("\\ at end of pattern", at + 1);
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
  protected property(): CharSet {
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
  protected hyphenAfterSet(): string {
    if (this.p[this.i] !== "-") return "";
    if (this.p[this.i + 1] !== "]") throw new Refusal("invalid range in character class", this.i + 1);
    this.i++;
    return "\\-";
  }

  /** One character of a class, as a code point, or null when the class goes on with something else. */
  protected classCode(): number | null {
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
  protected characterClass(): void {
    const p = this.p;
    const start = this.i;
    // PCRE2's word ends: the start and the end of a word.
    if (p.startsWith("[[:<:]]", start) || p.startsWith("[[:>:]]", start)) {
      this.out += p[start + 3] === "<" ? wordStart : wordEnd;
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
          this.noteBreak(low, high);
          items += `${literal(low)}-${literal(high)}`;
          if (this.mode === "spelled") items += caseVariantsInRange(low, high).map(literal).join("");
          continue;
        }
        this.i = save;
      }
      items += this.classChar(low);
    }
    this.out += this.oneOf(combineClass(items, negatedSets, negate));
  }
}
