import { describe, expect, it } from "vitest";
import { formatUpdatedAt, groupByDay } from "./dates";

const now = new Date(2026, 11, 15, 14, 30); // local time

describe("groupByDay", () => {
  it("splits at local midnight and keeps the order received", () => {
    const midnight = new Date(2026, 11, 15, 0, 0, 0, 0);
    const items = [
      { id: "a", updatedAt: new Date(midnight.getTime() - 1).toISOString() },
      { id: "b", updatedAt: midnight.toISOString() },
      { id: "c", updatedAt: "not a date" },
      { id: "d", updatedAt: new Date(2026, 11, 15, 9).toISOString() },
      // Times in other forms than the stored one are read as times.
      { id: "e", updatedAt: new Date(2026, 11, 15, 9).toISOString().replace(".000Z", "Z") },
      { id: "f", updatedAt: new Date(midnight.getTime() - 1000).toISOString().replace(".000Z", "+00:00") },
    ];
    const { today, older } = groupByDay(items, now);
    expect(today.map((i) => i.id)).toEqual(["b", "d", "e"]);
    expect(older.map((i) => i.id)).toEqual(["a", "c", "f"]);
  });
});

describe("formatUpdatedAt", () => {
  it.each([
    ["earlier today", new Date(2026, 11, 15, 9, 5).toISOString(), /^Today at \d{2}:\d{2}/],
    ["this year", new Date(2026, 2, 3, 12).toISOString(), /^Mar 3$/],
    ["same day of another year", new Date(2024, 11, 15, 12).toISOString(), /^Dec 15, 2024$/],
    ["unreadable", "yesterday-ish", /^$/],
  ])("%s", (_name, text, pattern) => {
    expect(formatUpdatedAt(text, now)).toMatch(pattern);
  });
});
