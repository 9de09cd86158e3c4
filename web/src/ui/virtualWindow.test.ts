import { describe, expect, it } from "vitest";
import { visibleRange } from "./virtualWindow";

describe("visibleRange", () => {
  // 100 rows of 50 px starting 200 px down the page, a viewport of 500 px, 2 rows of overscan.
  const range = (scrollTop: number, rows = 100) => visibleRange(rows, 50, 200, scrollTop, 500, 2);

  it.each([
    ["at the top", 0, 100, { start: 0, end: 8 }],
    ["in the middle", 2200, 100, { start: 38, end: 52 }],
    ["at the end", 4700, 100, { start: 88, end: 100 }],
    // A search left 30 rows while the page is still scrolled near the old end.
    ["past the end of a list that shrank", 4700, 30, { start: 18, end: 30 }],
    ["a list shorter than the viewport", 4700, 5, { start: 0, end: 5 }],
  ])("%s", (_name, scrollTop, rows, expected) => {
    const view = range(scrollTop, rows);
    expect(view).toMatchObject(expected);
    expect(view.padTop + (view.end - view.start) * 50 + view.padBottom).toBe(rows * 50);
  });
});
