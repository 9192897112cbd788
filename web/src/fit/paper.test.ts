import { describe, expect, it } from "vitest";

import { onPaper } from "./paper";

describe("a media query list as it reads on paper", () => {
  it.each([
    ["print", "all"],
    ["screen", "not all"],
    ["all", "all"],
    ["print and (min-width: 600px)", "all and (min-width: 600px)"],
    ["screen and (prefers-color-scheme: dark)", "not all"],
    ["not print", "not all"],
    ["not screen", "all"],
    ["not print and (color)", "not all and (color)"],
    ["only screen, print", "all"],
    ["screen, (min-width: 10px)", "(min-width: 10px)"],
  ])("%s", (query, paper) => {
    expect(onPaper(query)).toBe(paper);
  });
});
