import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { replaceAll, search, SearchQuery, setSearchQuery } from "@codemirror/search";
import { pageSearch, PageSearchQuery, searchLineBreak } from "./pageSearch";
import { SearchText } from "./pageMatches";
import { breaksFromRuns, setLineBreaks } from "./lineBreaks";
import table from "./searchAgreement.json";
import type { PatternRow, ReplacementRow, Row } from "./agreementRows";

// The table of tests/blackbox/search_agreement.py: what the disk search finds and replaces in one
// text with LF and with CRLF line breaks. The editor's own search must find and replace the same
// (test_search.py checks the table against the disk search itself).

const breaks = { lf: "\n", crlf: "\r\n" } as const;

// Patterns the disk search takes and the editor's engine cannot express; each is refused by name.
const saidToDiffer = new Set(["a++", "(?>a+)", "(?i)foo", "foo\\K", "(a|b(?1))", "a\\Gb", "\\Gfoo|bar", "\\X", "\\p{bc=L}", "\\p{Bidi_Class:AN}", "(o)\\1|[[:ascii:]]", "(o)\\1|\\p{Ll}", "(\\p{Lu})\\1"]);

function state(lineBreak: string, extra: object = {}) {
  return EditorState.create({ doc: table.texts.lf, extensions: [search(), pageSearch(), searchLineBreak.of(lineBreak)], ...extra });
}

/** The text whose lines end with LF, CRLF and a lone CR in turn, as the editor holds what read_document gives of it. */
function mixedState() {
  const read = table.mixedRead;
  const st = EditorState.create({ doc: table.texts.mixed, extensions: [search(), pageSearch(), searchLineBreak.of(read.lineEnding === "CRLF" ? "\r\n" : read.lineEnding === "CR" ? "\r" : "\n")] });
  return st.update({ effects: setLineBreaks.of({ breaks: breaksFromRuns(st.doc, read.otherLineEndings), whole: true }) }).state;
}

function query(row: Row, replace = "") {
  return new PageSearchQuery({
    search: row.pattern,
    replace,
    regexp: row.isRegex ?? true,
    caseSensitive: row.caseSensitive ?? true,
    wholeWord: row.wholeWord ?? false,
  });
}

const label = (row: Row) => `${row.pattern} ${row.isRegex === false ? "literal " : ""}${row.caseSensitive === false ? "any case " : ""}${row.wholeWord ? "whole word" : ""}`;

describe("the editor's search finds what the disk search finds", () => {
  it("holds a large table", () => {
    expect(table.patterns.length).toBeGreaterThanOrEqual(400);
    expect(table.replacements.length).toBeGreaterThanOrEqual(30);
  });

  it.each((table.patterns as PatternRow[]).map((row) => [label(row), row] as const))("%s", (_label, row) => {
    const q = query(row);
    for (const kind of ["lf", "crlf"] as const) {
      const disk = row[kind];
      const st = state(breaks[kind]);
      if (!q.compiled?.ok) {
        const reason = q.compiled?.ok === false ? q.compiled.reason : "";
        if ("refused" in disk) expect(reason).toMatch(/^invalid search pattern: /);
        else {
          expect(saidToDiffer.has(row.pattern), `${kind}: refused ${reason}`).toBe(true);
          expect(reason).toMatch(/is not supported by the search of documents the editor holds/);
        }
        continue;
      }
      if ("refused" in disk) {
        // The page asks the disk search about every regular expression and shows its refusal.
        expect(row.isRegex ?? true, `${kind}: the disk refuses: ${disk.refused}`).toBe(true);
        continue;
      }
      const page = [...q.matches(st)].map((m) => [m.match.index, m.match.index + m.match[0].length]);
      expect(page, kind).toEqual(disk);
      expect(saidToDiffer.has(row.pattern)).toBe(false);
    }
    if (q.compiled?.ok && !("refused" in row.mixed)) {
      const page = [...q.matches(mixedState())].map((m) => [m.match.index, m.match.index + m.match[0].length]);
      expect(page, "mixed").toEqual(row.mixed);
    }
  });
});

describe("the editor's Replace All gives the disk search's text", () => {
  it.each((table.replacements as ReplacementRow[]).map((row) => [`${label(row)} → ${row.replacement}`, row] as const))("%s", (_label, row) => {
    for (const kind of ["lf", "crlf", "mixed"] as const) {
      const disk = row[kind];
      expect(typeof disk).toBe("string");
      const view = new EditorView({ state: kind === "mixed" ? mixedState() : state(breaks[kind]) });
      view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ ...query(row, row.replacement), search: row.pattern, regexp: row.isRegex ?? true })) });
      replaceAll(view);
      // The editor holds every line break as one; the search reads each as the file has it, a
      // replacement's own as it wrote it.
      expect(SearchText.of(view.state).text, kind).toBe(disk);
      view.destroy();
    }
  });
});

// Find Next, Find Previous and the highlight read windows of a long text, not all of it: on a text
// long enough for several windows they must find what a search of the whole text finds.
describe("the editor's Find Next, Find Previous and highlight on a long text", () => {
  it("read the lines about the match or the visible ones, not the whole text, for each version", () => {
    const lines = Array.from({ length: 40_000 }, (_, n) => `${n} a generated log line, padded to be long enough`).join("\n");
    for (const kind of ["lf", "crlf"] as const) {
      let st = EditorState.create({ doc: lines, extensions: [search(), pageSearch(), searchLineBreak.of(breaks[kind])] });
      const run = query({ pattern: "generated", isRegex: false }).create();
      const middle = st.doc.line(20_000).from;
      for (let key = 0; key < 3; key++) {
        st = st.update({ changes: { from: middle, insert: "x" } }).state;
        const doc = st.doc;
        const slice = doc.sliceString.bind(doc);
        let most = 0;
        doc.sliceString = (from, to = doc.length, lineBreak) => {
          most = Math.max(most, to - from);
          return slice(from, to, lineBreak);
        };
        run.highlight(st, middle, middle + 5000, () => {});
        const word = (n: number) => st.doc.line(n).from + st.doc.line(n).text.indexOf("generated");
        expect(run.nextMatch(st, middle, middle)?.from).toBe(word(20_000));
        expect(run.prevMatch(st, middle, middle)?.from).toBe(word(19_999));
        expect(most, kind).toBeLessThan(64 * 1024);
      }
    }
  });

  const long = table.texts.lf.repeat(70);
  const at = [0, Math.floor(long.length / 2), long.length - 40, long.length];
  const key = (m: { from: number; to: number } | null) => (m ? [m.from, m.to] : null);

  // Whole word puts \b about a pattern, as rows of the table do themselves; its rows, slow to
  // run on a long text, are left out here, as are the back references before each punctuation
  // mark, which step through a long text as any group does.
  const rows = (table.patterns as PatternRow[]).filter((row) => !row.wholeWord && !row.pattern.startsWith("(?<n>o)"));
  it.each(rows.map((row) => [label(row), row] as const))("%s", (_label, row) => {
    const q = query(row);
    if (!q.compiled?.ok) return;
    const run = q.create();
    for (const kind of ["lf", "crlf"] as const) {
      const st = EditorState.create({ doc: long, extensions: [search(), pageSearch(), searchLineBreak.of(breaks[kind])] });
      const all = [...q.matches(st)];
      const firstFrom = (from: number, afterMatch: boolean) => q.matches(st, from, afterMatch).next().value ?? null;
      const wholeNext = (curFrom: number, curTo: number) => {
        const next = firstFrom(curTo, curFrom < curTo);
        if (next) return next;
        const wrapped = firstFrom(0, false);
        return wrapped && !(wrapped.from === curFrom && wrapped.to === curTo) && wrapped.from <= curFrom ? wrapped : null;
      };
      const wholePrevious = (curFrom: number, curTo: number) => {
        const other = (m: { from: number; to: number }) => !(m.from === curFrom && m.to === curTo);
        const last = (take: (m: { from: number; to: number }) => boolean) => all.filter((m) => take(m) && other(m)).pop();
        return last((m) => m.to <= curFrom) ?? last((m) => m.from >= curTo) ?? null;
      };
      for (const pos of at) {
        // From a cursor, and on from the match found, as Find Next and Find Previous go.
        let next = { from: pos, to: pos };
        let previous = { from: pos, to: pos };
        for (let step = 0; step < 2; step++) {
          const n = run.nextMatch(st, next.from, next.to);
          expect(key(n), `${kind}: next from ${key(next)}`).toEqual(key(wholeNext(next.from, next.to)));
          const p = run.prevMatch(st, previous.from, previous.to);
          expect(key(p), `${kind}: previous from ${key(previous)}`).toEqual(key(wholePrevious(previous.from, previous.to)));
          if (n) next = n;
          if (p) previous = p;
        }
        // The visible lines show the matches the whole text has there, as far as they are visible.
        const to = Math.min(long.length, pos + 3000);
        const shown: number[][] = [];
        run.highlight(st, pos, to, (from, end) => shown.push([from, end]));
        const clip = (ranges: number[][]) => ranges.filter(([from, end]) => end > pos && from < to).map(([from, end]) => [Math.max(from, pos), Math.min(end, to)]);
        // (A run of matches that take in line breaks, begun at a line's start, may step otherwise.)
        if (!all.some((m) => /[\n\r]/.test(m.match[0])))
          expect(clip(shown), `${kind}: highlight of ${pos}-${to}`).toEqual(clip(all.map((m) => [m.from, m.to])));
      }
    }
  });
});
