import { describe, expect, it } from "vitest";
import { goToLineHint, parseGoToLine } from "./parse";

describe("parseGoToLine", () => {
  it.each([
    ["42", null, { line: 42, column: null }],
    [" 42 : 7 ", null, { line: 42, column: 7 }],
    ["", null, { error: "Enter a line number, or line:column." }],
    ["   ", null, { error: "Enter a line number, or line:column." }],
    ["42:", null, { error: "Use a line number, or line:column (e.g. 42 or 42:7)." }],
    ["-3", null, { error: "Use a line number, or line:column (e.g. 42 or 42:7)." }],
    ["4.5", null, { error: "Use a line number, or line:column (e.g. 42 or 42:7)." }],
    ["12345678901234567890", 10, { error: "That number is too large." }],
    ["0", null, { error: "Line numbers start at 1." }],
    ["0:0", null, { error: "Line numbers start at 1." }],
    ["5:0", null, { error: "Columns start at 1." }],
    ["2000", 1500, { error: "Line 2,000 is past the end (last line is 1,500)." }],
    ["1500", 1500, { line: 1500, column: null }],
  ] as const)("%j with %s lines", (text, total, expected) => {
    expect(parseGoToLine(text, total)).toEqual(expected);
  });

  it("hints", () => {
    expect(goToLineHint(1234567, null)).toBe("Line 1–1,234,567, optionally :column");
    expect(goToLineHint(null, 41.6)).toBe("Line count still indexing (42%) — any line number is accepted");
    expect(goToLineHint(null, null)).toBe("Line count still indexing — any line number is accepted");
    // The index ended without a count: none is coming.
    expect(goToLineHint(null, null, true)).toBe("Line count unknown — any line number is accepted");
  });
});
