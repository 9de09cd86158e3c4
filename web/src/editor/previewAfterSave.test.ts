import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Rendering takes as long as the test says, on the faked clock.
let renderTakes = 0;
const saved: string[] = [];
vi.mock("../storage/previews", () => ({
  renderPreview: async () => {
    vi.advanceTimersByTime(renderTakes);
    return "data:image/jpeg;base64,AA";
  },
  savePreview: async (id: string) => {
    saved.push(id);
  },
}));

const { previewAfterSave, runPendingPreview } = await import("./previewAfterSave");
const { PREVIEW_DELAY_MS, PREVIEW_SLOW_MS } = await import("../constants");

const shape = [{ id: "a", isDeleted: false }];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  saved.length = 0;
});
afterEach(() => vi.useRealTimers());

describe("previews after saves", () => {
  it("are made once saves pause, except for a drawing whose preview is slow: that one waits until it is left", async () => {
    renderTakes = 5;
    previewAfterSave("quick", shape, {}, {});
    previewAfterSave("quick", shape, {}, {}); // a second save restarts the wait
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS);
    expect(saved).toEqual(["quick"]);

    renderTakes = PREVIEW_SLOW_MS + 50;
    previewAfterSave("slow", shape, {}, {});
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS);
    expect(saved).toEqual(["quick", "slow"]); // its first one, after the pause

    previewAfterSave("slow", shape, {}, {});
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS * 10);
    expect(saved).toEqual(["quick", "slow"]);
    await runPendingPreview(); // the drawing is left
    expect(saved).toEqual(["quick", "slow", "slow"]);
  });

  it("makes none for a drawing with nothing left on it", async () => {
    previewAfterSave("empty", [{ id: "gone", isDeleted: true }], {}, {});
    await runPendingPreview();
    expect(saved).toEqual([]);
  });
});
