import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { replaceAll, search, SearchQuery, setSearchQuery } from "@codemirror/search";
import { pageSearch, PageSearchQuery, searchLineBreak } from "./pageSearch";
import table from "./searchAgreement.json";

// The table of tests/blackbox/search_agreement.py: what the disk search finds and replaces in one
// text with LF and with CRLF line breaks. The editor's own search must find and replace the same
// (test_search.py checks the table against the disk search itself).

type Found = number[][] | { refused: string };
interface Row {
  pattern: string;
  isRegex?: boolean;
  caseSensitive?: boolean;
  wholeWord?: boolean;
}
interface PatternRow extends Row {
  lf: Found;
  crlf: Found;
}
interface ReplacementRow extends Row {
  replacement: string;
  lf: string | { refused: string };
  crlf: string | { refused: string };
}

const breaks = { lf: "\n", crlf: "\r\n" } as const;

// Patterns the disk search takes and the editor's engine cannot express; each is refused by name.
const saidToDiffer = new Set(["a++", "(?>a+)", "(?i)foo", "foo\\K", "(a|b(?1))", "a\\Gb", "\\Gfoo|bar", "\\X", "\\p{bc=L}", "\\p{Bidi_Class:AN}", "(o)\\1|[[:ascii:]]", "(o)\\1|\\p{Ll}", "(\\p{Lu})\\1"]);

function state(lineBreak: string, extra: object = {}) {
  return EditorState.create({ doc: table.texts.lf, extensions: [search(), pageSearch(), searchLineBreak.of(lineBreak)], ...extra });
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
  });
});

describe("the editor's Replace All gives the disk search's text", () => {
  it.each((table.replacements as ReplacementRow[]).map((row) => [`${label(row)} → ${row.replacement}`, row] as const))("%s", (_label, row) => {
    for (const kind of ["lf", "crlf"] as const) {
      const disk = row[kind];
      expect(typeof disk).toBe("string");
      const view = new EditorView({ state: state(breaks[kind]) });
      view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ ...query(row, row.replacement), search: row.pattern, regexp: row.isRegex ?? true })) });
      replaceAll(view);
      // The editor holds every line break as one: the file's CR and LF, alone or together.
      expect(view.state.doc.toString(), kind).toBe((disk as string).replace(/\r\n?/g, "\n"));
      view.destroy();
    }
  });
});
