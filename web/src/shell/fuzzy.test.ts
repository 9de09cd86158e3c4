import { describe, expect, it } from "vitest";
import { fuzzyFilter, fuzzyScore } from "./fuzzy";

describe("fuzzy matching", () => {
  it.each([
    ["Database diagram", "dbd", true],
    ["Database diagram", "DIAG", true],
    ["Database diagram", "gd", false],
    ["Plan", "plan x", false],
    ["anything", "", true],
  ])("%s holds %s: %s", (text, query, matches) => {
    expect(fuzzyScore(text, query) !== null).toBe(matches);
  });

  it("puts runs and word starts first, keeping the order of equals", () => {
    const titles = ["Sprint planning", "Plan", "Simple layout plan", "Kitchen"];
    expect(fuzzyFilter(titles, "plan", (t) => t)).toEqual(["Plan", "Sprint planning", "Simple layout plan"]);
    expect(fuzzyFilter(titles, "  ", (t) => t)).toEqual(titles);
  });
});
