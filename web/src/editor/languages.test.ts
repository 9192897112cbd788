import { describe, expect, it } from "vitest";
import { findLanguageDescription } from "./languages";

describe("findLanguageDescription", () => {
  it.each([
    ["JavaScript (JSX)", "JSX"],
    ["TypeScript (TSX)", "TSX"],
    ["Shell", "Shell"],
    ["C#", "C#"],
    ["INI", "Properties files"],
    ["Rust", "Rust"],
    ["C++", "C++"],
    ["Python", "Python"],
    ["MATLAB", null],
    ["Plain Text", null],
    ["", null],
  ])("%s finds %s", (name, expected) => {
    expect(findLanguageDescription(name)?.name ?? null).toBe(expected);
  });
});
