import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { getSearchQuery, replaceAll, search, SearchQuery, setSearchQuery } from "@codemirror/search";
import { EditorView } from "@codemirror/view";
import { compileSearchPattern, translatePattern } from "./searchPattern";
import { expandReplacement, pageSearch, PageSearchQuery } from "./pageSearch";
import cases from "./searchPatterns.json";
import agreement from "./searchAgreement.json";

// What the disk search (PCRE2) makes of each pattern: the text with every match bracketed by a
// replace-all of "[$0]", or its refusal. The black-box test test_search.py checks this file
// against the disk search itself.
interface Case {
  kind: string;
  pattern: string;
  text: string;
  caseSensitive?: boolean;
  disk?: string;
  refused?: string;
  /** Refused only by the disk search, whose verdict the editor's search asks for and shows. */
  pageAccepts?: boolean;
  /** Accepted by the disk search; the editor's search cannot express it and says so. */
  pageRefuses?: boolean;
}

function onPage(c: Case): string | { refused: string } {
  const compiled = compileSearchPattern(c.pattern, { caseSensitive: c.caseSensitive !== false });
  if (!compiled.ok) return { refused: compiled.reason };
  return c.text.replace(compiled.regexp, (m) => `[${m}]`);
}

describe("the page reads a pattern as the disk search does", () => {
  it.each((cases as Case[]).map((c) => [c.kind, c.pattern, c] as const))("%s %s", (_kind, _pattern, c) => {
    const page = onPage(c);
    if (c.disk !== undefined && !c.pageRefuses) {
      expect(page).toBe(c.disk);
    } else if (c.pageAccepts) {
      expect(typeof page).toBe("string");
    } else {
      expect(page).toEqual({ refused: expect.stringMatching(/^invalid search pattern: .+/) });
    }
  });

  it("reads each pattern as it is typed, key by key, without an error of its own", () => {
    const typed = [...(cases as Case[]).map((c) => c.pattern), ...agreement.patterns.map((r) => r.pattern), "[\\x{110000}]", "\\p{Greek}[\\N{U+41}-\\x{5A}]"];
    const thrown: string[] = [];
    for (const pattern of typed) {
      for (let end = 1; end <= pattern.length; end++) {
        const prefix = pattern.slice(0, end);
        for (const caseSensitive of [true, false]) {
          try {
            const compiled = compileSearchPattern(prefix, { caseSensitive });
            if (!compiled.ok) expect(compiled.reason).toMatch(/^invalid search pattern: /);
          } catch (e) {
            thrown.push(`${prefix}: ${String(e)}`);
          }
        }
      }
    }
    expect(thrown).toEqual([]);
  });

  it("says where the page's own refusal is, in the disk search's words", () => {
    expect(translatePattern("ab(?>c)")).toEqual({
      ok: false,
      reason: "invalid search pattern: an atomic group (?>...) is not supported by the search of documents the editor holds at offset 2",
    });
    expect(translatePattern("[ab")).toEqual({ ok: false, reason: "invalid search pattern: missing terminating ] for character class at offset 3" });
    // A class cut short after a backslash, as the pattern is while it is typed.
    expect(translatePattern("[a-\\")).toEqual({ ok: false, reason: "invalid search pattern: \\ at end of pattern at offset 4" });
  });
});

describe("the editor's search panel with the page's pattern rules", () => {
  function editor(doc: string, query: Partial<ConstructorParameters<typeof SearchQuery>[0]>) {
    const view = new EditorView({ state: EditorState.create({ doc, extensions: [search(), pageSearch()] }) });
    view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: "", regexp: true, ...query })) });
    return view;
  }

  const lines = Array.from({ length: 20 }, (_, n) => `  tag: "t${n + 1}",`).join("\n");

  it("takes every query it is given as the page's, keeping the text the user typed", () => {
    const view = editor(lines, { search: String.raw`tag: \"t(\d+)\"` });
    const query = getSearchQuery(view.state);
    expect(query).toBeInstanceOf(PageSearchQuery);
    expect(query.search).toBe(String.raw`tag: \"t(\d+)\"`);
    expect(query.valid).toBe(true);
    const cursor = query.getCursor(view.state);
    let count = 0;
    while (!cursor.next().done) count++;
    expect(count).toBe(20);
    view.destroy();
  });

  it("replaces all with groups expanded as the disk search's replace expands them", () => {
    const view = editor(lines, { search: String.raw`tag: \"t(?<n>\d+)\"`, replace: "id: $1/${n}/$$/${1}0/$9" });
    replaceAll(view);
    const text = view.state.doc.toString();
    expect(text.split("\n")[0]).toBe("  id: 1/1/$/10/,");
    expect(text.split("\n")[19]).toBe("  id: 20/20/$/200/,");
    view.destroy();
  });

  it("a refused pattern matches nothing and carries its reason", () => {
    for (const pattern of ["(", "a{2,1}", "a++"]) {
      const view = editor("a aa (", { search: pattern });
      const query = getSearchQuery(view.state) as PageSearchQuery;
      expect(query.valid).toBe(false);
      expect(query.refusal(view.state)).toMatch(/^invalid search pattern: /);
      replaceAll(view);
      expect(view.state.doc.toString()).toBe("a aa (");
      view.destroy();
    }
  });

  it("expands $N, ${N}, $name and $$; a group that took no part or does not exist inserts nothing", () => {
    const match = /(?<a>x)(y)?/u.exec("x")!;
    expect(expandReplacement("$1-${a}-$2-$7-$$-$-${}", match)).toBe("x-x---$-$-${}");
  });
});
