import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { repairElement, repairElements } from "./elementRepair";

// The table the host's store is tested with too.
const cases = JSON.parse(readFileSync(resolve(__dirname, "../../../store/fixtures/malformed_elements.json"), "utf8")) as {
  repairs: { field: string; value: unknown; repaired?: unknown }[];
  completed: { element: Record<string, unknown>; repaired: Record<string, unknown> }[];
  kept: Record<string, unknown>[];
  refused: { element: unknown }[];
};

const rect = (fields: Record<string, unknown> = {}) => ({ id: "r1", type: "rectangle", x: 1, y: 2, ...fields });

describe("element repair", () => {
  it("puts right the fields the editor would trip over, as the store does", () => {
    for (const { field, value, repaired } of cases.repairs) {
      const expected = repaired !== undefined ? rect({ [field]: repaired }) : rect();
      expect(repairElement(rect({ [field]: value })), `${field}=${JSON.stringify(value)}`).toEqual(expected);
    }
  });

  it("keeps well-formed elements and arrays as they are, and leaves out what is no element", () => {
    for (const element of cases.kept) expect(repairElement(element)).toBe(element);
    for (const { element, repaired } of cases.completed) expect(repairElement(element)).toEqual(repaired);
    const clean = cases.kept.slice();
    expect(repairElements(clean)).toBe(clean);
    const mixed = [cases.kept[0], ...cases.refused.map((c) => c.element), rect({ link: 5 })];
    expect(repairElements(mixed)).toEqual([cases.kept[0], rect({ link: null })]);
    expect(repairElements("not a list")).toEqual([]);
  });

  // The editor's own restore, as on opening: without the repair some of these
  // throw and the drawing never opens; with it, every one opens and the
  // user's own shape is there.
  it("lets the editor open a drawing holding any of the malformed elements", async () => {
    const { restoreElements } = await import("@excalidraw/excalidraw");
    const mine = { ...rect(), id: "mine", version: 3, versionNonce: 1 };
    let failedWithout = 0;
    // Each field on the kind of element that has it.
    const kinds: Record<string, Record<string, unknown>> = {
      points: { type: "freedraw" },
      pressures: { type: "freedraw" },
      fixedSegments: { type: "arrow", elbowed: true, points: [[0, 0], [0, 10], [10, 10]] },
    };
    const theirs = [
      ...cases.repairs.map(({ field, value }) => ({ ...rect({ [field]: value }), ...kinds[field] })),
      ...cases.completed.map(({ element }) => element),
    ];
    for (const element of theirs) {
      const scene = [mine, { ...element, id: "theirs" }];
      try {
        restoreElements(scene as never, null, { repairBindings: true });
      } catch {
        failedWithout++;
      }
      const restored = restoreElements(repairElements(scene) as never, null, { repairBindings: true }) as { id: string }[];
      expect(restored.map((each) => each.id), JSON.stringify(element)).toContain("mine");
    }
    expect(failedWithout).toBeGreaterThanOrEqual(6);
  });
});
