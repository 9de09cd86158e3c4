import { PREVIEW_ELEMENT_LIMIT, PREVIEW_POINT_BUDGET, simplifiedForPreview } from "./previews";

const stroke = (id: string, count: number) => ({
  id,
  type: "freedraw",
  points: Array.from({ length: count }, (_, i) => [i, i % 7]),
  pressures: Array.from({ length: count }, (_, i) => (i % 10) / 10),
});

describe("what a preview draws", () => {
  it("is the drawing itself while its strokes are within the budget", () => {
    const small = [stroke("a", 100), { id: "r", type: "rectangle" }];
    expect(simplifiedForPreview(small)).toBe(small);
  });

  it("keeps evenly spaced points of strokes past the budget, each stroke's ends among them", () => {
    const huge = stroke("huge", 1_000_000);
    const small = stroke("small", 50);
    const [drawn, kept] = simplifiedForPreview([huge, small]) as (typeof huge)[];
    expect(drawn.points.length).toBeLessThanOrEqual(PREVIEW_POINT_BUDGET);
    expect(drawn.points.length).toBe(drawn.pressures.length);
    expect(drawn.points[0]).toEqual([0, 0]);
    expect(drawn.points.at(-1)).toEqual(huge.points.at(-1));
    expect(kept).toBe(small);
    expect(huge.points).toHaveLength(1_000_000); // the drawing itself is not changed
  });

  it("is nothing for a drawing of more elements than the limit", () => {
    const many = Array.from({ length: PREVIEW_ELEMENT_LIMIT + 1 }, (_, i) => ({ id: `r${i}`, type: "rectangle" }));
    expect(simplifiedForPreview(many)).toBeNull();
  });
});
