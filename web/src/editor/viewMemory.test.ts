import { beforeEach, describe, expect, it, vi } from "vitest";
import { recalledView, rememberView, viewOf } from "./viewMemory";

beforeEach(() => window.localStorage.clear());

describe("the view a drawing was left at", () => {
  it("is recalled per drawing; none is kept for a drawing never left", () => {
    rememberView("c_1", { scrollX: -120, scrollY: 40, zoom: 0.5 });
    expect(recalledView("c_1")).toEqual({ scrollX: -120, scrollY: 40, zoom: 0.5 });
    expect(recalledView("c_2")).toBeNull();
  });

  it.each([
    ["damaged storage", "{nope"],
    ["a zoom of zero", JSON.stringify({ c_1: { scrollX: 0, scrollY: 0, zoom: 0, at: 1 } })],
    ["a missing scroll", JSON.stringify({ c_1: { scrollY: 0, zoom: 1, at: 1 } })],
  ])("is not recalled from %s", (_name, text) => {
    window.localStorage.setItem("skevo:views", text);
    expect(recalledView("c_1")).toBeNull();
  });

  it("keeps the most recently left drawings only", () => {
    const now = vi.spyOn(Date, "now");
    for (let i = 0; i < 301; i++) {
      now.mockReturnValue(i);
      rememberView(`c_${i}`, { scrollX: i, scrollY: 0, zoom: 1 });
    }
    expect(recalledView("c_0")).toBeNull();
    expect(recalledView("c_1")).not.toBeNull();
    expect(recalledView("c_300")).toEqual({ scrollX: 300, scrollY: 0, zoom: 1 });
    now.mockRestore();
  });

  it("is read from the editor's state", () => {
    expect(viewOf({ scrollX: 1, scrollY: 2, zoom: { value: 0.75 } })).toEqual({ scrollX: 1, scrollY: 2, zoom: 0.75 });
    expect(viewOf({ scrollX: 1, scrollY: 2 })).toBeNull();
  });
});
