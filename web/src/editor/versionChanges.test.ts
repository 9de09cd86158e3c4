import { describe, expect, it } from "vitest";
import { changesText, liveShapes, relativeTime, versionChanges } from "./versionChanges";

const scene = (...shapes: [string, number, boolean?][]) => shapes.map(([id, version, isDeleted]) => ({ id, version, isDeleted }));

describe("version changes", () => {
  it("counts shapes added, removed and changed against the version before, deleted ones as gone", () => {
    const older = liveShapes(scene(["a", 1], ["b", 1], ["c", 1], ["gone", 3, true]));
    const newer = liveShapes(scene(["a", 1], ["b", 2], ["c", 4, true], ["d", 1], ["e", 1]));
    expect(versionChanges(newer, older)).toEqual({ added: 2, removed: 1, changed: 1 });
    expect(changesText(versionChanges(newer, older), 4)).toBe("2 shapes added, 1 removed, 1 changed");
  });

  it.each([
    [{ added: 0, removed: 0, changed: 0 }, "No change to the shapes"],
    [{ added: 0, removed: 1, changed: 0 }, "1 shape removed"],
    [{ added: 0, removed: 0, changed: 3 }, "3 shapes changed"],
    [null, "7 shapes"],
  ])("%j reads %j", (changes, text) => expect(changesText(changes, 7)).toBe(text));

  it.each([
    [10e3, "now"],
    [5 * 60e3, "5 minutes ago"],
    [3 * 3600e3, "3 hours ago"],
    [26 * 3600e3, "yesterday"],
    [15 * 86400e3, "2 weeks ago"],
    [400 * 86400e3, "last year"],
  ])("%d ms ago reads %j", (ago, text) => {
    const now = Date.parse("2026-12-17T12:00:00Z");
    expect(relativeTime(new Date(now - ago).toISOString(), now)).toBe(text);
  });
});
