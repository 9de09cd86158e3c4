import { describe, expect, it } from "vitest";
import { keepLive, liveEditorsStore, touchLive } from "./liveEditors";

const entry = (id: string) => ({ id, canvas: { id } as never, elements: [], appState: {}, files: {} });

describe("keepLive", () => {
  it("keeps at most the bound, letting the editor used longest ago go, never the newest", () => {
    for (const id of ["a", "b", "c"]) keepLive(entry(id), 3);
    touchLive("a");
    keepLive(entry("d"), 3);
    expect(liveEditorsStore.getState().editors.map((e) => e.id)).toEqual(["a", "c", "d"]);
    keepLive(entry("e"), 1);
    expect(liveEditorsStore.getState().editors.map((e) => e.id)).toEqual(["e"]);
  });
});
