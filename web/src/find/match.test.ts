import { describe, expect, it } from "vitest";
import { Text } from "@codemirror/state";
import { EditorState } from "@codemirror/state";
import { pageSearch, searchLineBreak, setLineBreaks } from "../search";
import { afterReplacement, escapeRegExp, fileTextOf, matchRange, matchesInPlace, matchesWholeText, statusText, usesDiskSearch } from "./match";

const opts = (o: Partial<{ isRegex: boolean; caseSensitive: boolean; wholeWord: boolean }> = {}) => ({
  isRegex: false,
  caseSensitive: false,
  wholeWord: false,
  ...o,
});

describe("choice of search", () => {
  it.each([
    ["/d/a.txt", false, 2_097_151, false],
    ["/d/a.txt", false, 2_097_152, true],
    ["/d/a.txt", true, 10, true],
    [null, false, 3_000_000, false],
    [null, true, 3_000_000, false],
    ["/d/a.txt", false, 3_000_000, true],
  ])("path %j, degraded %j, %i units -> disk %j", (path, degraded, length, disk) => {
    expect(usesDiskSearch(path, degraded, length)).toBe(disk);
  });
});

describe("matchRange", () => {
  const doc = Text.of(["abc", "héllo wörld", ""]);
  const lf = EditorState.create({ doc });
  it.each([
    [0, 0, 3, { from: 0, to: 3, after: "" }],
    [1, 6, 5, { from: 10, to: 15, after: "" }],
    [1, 11, 0, { from: 15, to: 15, after: "" }],
    [0, 2, 5, { from: 2, to: 7, after: "" }], // a match may run past its line's end
    [1, 12, 1, null], // column past the line
    [3, 0, 0, null], // no such line
    [-1, 0, 1, null],
    [0.5, 0, 1, null],
    [2, 0, 1, null], // past the end of the text
    [0, -1, 1, null],
  ])("line %d column %d length %d", (line, column, length, range) => {
    expect(matchRange(lf, line, column, length)).toEqual(range);
  });

  // The disk counts a CRLF as two characters; the editor holds one. A file of CRLF lines, and one
  // whose second line ends with LF only (marked so, as a file of mixed endings is read).
  const crlf = EditorState.create({ doc, extensions: [pageSearch(), searchLineBreak.of("\r\n")] });
  const mixed = crlf.update({ effects: setLineBreaks.of({ breaks: [{ pos: 15, text: "\n" }], whole: true }) }).state;
  const states = { crlf, mixed };
  it.each<[keyof typeof states, number, number, number, { from: number; to: number; after: string } | null, string]>([
    ["crlf", 0, 1, 3, { from: 1, to: 4, after: "\n" }, "bc\r"], // ends on the CR: takes the break, keeps its LF
    ["crlf", 0, 1, 4, { from: 1, to: 4, after: "" }, "bc\r\n"],
    ["crlf", 0, 2, 8, { from: 2, to: 9, after: "" }, "c\r\nhéllo"],
    ["crlf", 1, 6, 7, { from: 10, to: 16, after: "" }, "wörld\r\n"],
    ["crlf", 1, 6, 8, null, ""], // past the end
    ["mixed", 0, 0, 17, { from: 0, to: 16, after: "" }, "abc\r\nhéllo wörld\n"],
    ["mixed", 1, 6, 7, null, ""], // the LF break is one character there
  ])("%s: line %d column %d length %d, and the text it stands for", (name, line, column, length, range, text) => {
    const state = states[name];
    const found = matchRange(state, line, column, length);
    expect(found).toEqual(range);
    if (found) expect(fileTextOf(state, found)).toBe(text);
  });
});

describe("matchesInPlace", () => {
  // Lines "step=1 café" and "step=2 café", held with LF or, as its file has them, CRLF.
  const state = (lineBreak: string) => EditorState.create({ doc: "step=1 café\nstep=2 café", extensions: searchLineBreak.of(lineBreak) });
  it.each([
    ["(?<=step=2 )caf", 19, 22, true],
    ["(?<=step=2 )caf", 7, 10, false], // the lookbehind sees the text before the range
    ["caf(?!é)", 7, 10, false],
    ["\\bté", 9, 11, false], // no word edge inside "café"
    ["é$", 10, 11, true],
    ["^step", 12, 16, true],
    ["é\\R", 10, 12, true], // a match that takes in the line break, CRLF or LF
    ["caf", 7, 9, false], // the match there is longer
    ["(?>caf)", 7, 10, null], // the page cannot run it as the disk does: undecided
  ])("%j at %i-%i", (query, from, to, result) => {
    for (const lineBreak of ["\n", "\r\n"]) expect(matchesInPlace(state(lineBreak), from, to, query, opts({ isRegex: true })), lineBreak).toBe(result);
  });
});

describe("matchesWholeText", () => {
  it.each([
    ["a.b", "a.b", opts(), true],
    ["axb", "a.b", opts(), false], // literal: the dot is escaped
    ["axb", "a.b", opts({ isRegex: true }), true],
    ["FOO", "foo", opts(), true],
    ["FOO", "foo", opts({ caseSensitive: true }), false],
    ["foo bar", "foo", opts(), false], // anchored at both ends
    ["foo", "foo", opts({ wholeWord: true }), true],
    ["x", "(?<=a", opts({ isRegex: true }), null], // the page cannot compile it: undecided
    ["é", "\\p{L}", opts({ isRegex: true }), true], // Unicode mode
  ])("%j against %j %j", (text, query, options, result) => {
    expect(matchesWholeText(text, query, options)).toBe(result);
  });
  it("escapes every character a pattern gives meaning to", () => {
    const special = ".*+?^${}()|[]\\";
    expect(new RegExp(`^${escapeRegExp(special)}$`).test(special)).toBe(true);
  });
});

describe("results after a replacement and the status line", () => {
  it("moves the later matches of the replaced line by the change in length", () => {
    const m = (line: number, column: number) => ({ start: 0, end: 3, line, column, lenUtf16: 3 });
    expect(afterReplacement([m(0, 4), m(0, 10), m(1, 10), m(0, 1)], 0, 1 - 3)).toEqual([m(0, 8), m(1, 10), m(0, 1)]);
  });
  it.each([
    [0, -1, false, null, ""],
    [0, -1, false, "No matches.", "No matches."],
    [200, 0, true, null, "1 / 200+"],
    [450, 449, false, "Replaced 1 occurrence.", "450 / 450 — Replaced 1 occurrence."],
  ])("%i matches at %i, more %j, message %j", (count, current, more, message, text) => {
    expect(statusText(count, current, more, message)).toBe(text);
  });
});
