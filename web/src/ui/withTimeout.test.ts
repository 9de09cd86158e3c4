import { afterEach, describe, expect, it, vi } from "vitest";
import { errorMessage, withTimeout } from "./withTimeout";

afterEach(() => vi.useRealTimers());

describe("withTimeout", () => {
  it("fails with the label and the limit when the timer wins, and the operation may still finish", async () => {
    vi.useFakeTimers();
    let finish!: (v: string) => void;
    const operation = new Promise<string>((r) => (finish = r));
    const raced = withTimeout(operation, 12000, "Loading drawings");
    vi.advanceTimersByTime(12000);
    await expect(raced).rejects.toThrow("Loading drawings timed out after 12000ms");
    finish("late");
    await expect(operation).resolves.toBe("late");
  });

  it("passes results and errors through and clears its timer", async () => {
    vi.useFakeTimers();
    await expect(withTimeout(Promise.resolve(5), 100, "x")).resolves.toBe(5);
    await expect(withTimeout(Promise.reject("host said no"), 100, "x")).rejects.toBe("host said no");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("errorMessage finds no message in a host's plain string", () => {
    expect(errorMessage("poisoned")).toBeUndefined();
    expect(errorMessage(new Error("boom"))).toBe("boom");
  });
});
