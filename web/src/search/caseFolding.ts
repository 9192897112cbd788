// Case-insensitive matching as the disk search (PCRE2) has it: a character matches every
// character with the same simple case folding (k, K and the Kelvin sign; σ, ς and Σ), while
// properties and POSIX classes keep their exact members (\p{Lu} finds capitals only). JavaScript's
// `i` flag folds classes and properties too, so the page spells each character's case variants
// out instead, from this table.

let variantsOf: Map<number, number[]> | null = null;

/** Code points that have case variants, ascending. */
let cased: number[] = [];

// Cased characters all lie below the Adlam block's end.
const lastCased = 0x1e95f;

function build(): Map<number, number[]> {
  // Groups joined by the lower and upper case mappings: a superset of the folding classes (ı joins
  // I), narrowed below by the engine's own folding.
  const parent = new Map<number, number>();
  const find = (c: number): number => {
    let p = parent.get(c) ?? c;
    while (p !== (parent.get(p) ?? p)) p = parent.get(p)!;
    parent.set(c, p);
    return p;
  };
  const join = (a: number, b: number) => {
    const ra = find(a);
    const rb = find(b);
    if (ra !== rb) parent.set(ra, rb);
  };
  for (let c = 0; c <= lastCased; c++) {
    if (c >= 0xd800 && c <= 0xdfff) continue;
    const s = String.fromCodePoint(c);
    for (const other of [s.toLowerCase(), s.toUpperCase()]) {
      const o = other.codePointAt(0)!;
      if (other !== s && other.length === String.fromCodePoint(o).length) join(c, o);
    }
  }
  const groups = new Map<number, number[]>();
  for (const c of parent.keys()) {
    const root = find(c);
    const g = groups.get(root);
    if (g) g.push(c);
    else groups.set(root, [c]);
  }
  const out = new Map<number, number[]>();
  for (const members of groups.values()) {
    if (members.length < 2) continue;
    for (const c of members) {
      const same = new RegExp(`^\\u{${c.toString(16)}}$`, "iu");
      const variants = members.filter((o) => same.test(String.fromCodePoint(o))).sort((a, b) => a - b);
      if (variants.length > 1) out.set(c, variants);
    }
  }
  cased = [...out.keys()].sort((a, b) => a - b);
  return out;
}

/** The characters that match `code` case-insensitively, itself included. */
export function caseVariants(code: number): readonly number[] {
  variantsOf ??= build();
  return variantsOf.get(code) ?? [code];
}

/** The case variants of every character in [low, high] that has any, not the range itself. */
export function caseVariantsInRange(low: number, high: number): number[] {
  variantsOf ??= build();
  let lo = 0;
  let hi = cased.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (cased[mid] < low) lo = mid + 1;
    else hi = mid;
  }
  const out: number[] = [];
  for (let i = lo; i < cased.length && cased[i] <= high; i++) for (const v of variantsOf.get(cased[i])!) if (v < low || v > high) out.push(v);
  return out;
}

const closedCache = new Map<string, boolean>();

/**
 * Whether a class body matches the same characters with JavaScript's `i` flag as without: true
 * when every case variant of a member is a member too.
 */
export function closedUnderCase(body: string, negated: boolean): boolean {
  const key = `${negated ? "^" : ""}${body}`;
  const known = closedCache.get(key);
  if (known !== undefined) return known;
  variantsOf ??= build();
  const exact = new RegExp(`^[${key}]$`, "u");
  const folded = new RegExp(`^[${key}]$`, "iu");
  // Left out: the combining ypogegrammeni (U+0345), the one mark with a case fold (to ι), which
  // the flag would add to every class of Greek letters, \w among them.
  const closed = cased.every((c) => {
    if (c === 0x345) return true;
    const s = String.fromCodePoint(c);
    return exact.test(s) === folded.test(s);
  });
  closedCache.set(key, closed);
  return closed;
}
