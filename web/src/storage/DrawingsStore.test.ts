import { act, render, screen } from "@testing-library/react";
import { createElement, Fragment, useLayoutEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STORAGE_TIMEOUT_MS } from "../constants";
import { noticeStore, resetNotices, showNotice } from "../ui/notices";
import {
  createDrawing, deleteDrawing, drawingsStore, duplicateDrawing, initialDrawingsState, pinDrawing, reloadDrawings,
  restoreDrawing, slowLoadText, preloadDrawings, sortedDrawings, trashDrawing, untitledTitle, useListedDrawings,
  watchDrawings,
} from "./DrawingsStore";
import { notifyCanvasUpdated } from "./events";
import * as storage from "./storage";

const state = () => drawingsStore.getState();
const canvas = (title: string) => ({ id: title, title, createdAt: "", updatedAt: "", elements: [], appState: {} });

beforeEach(() => {
  window.localStorage.clear();
  delete window.__SKEVO__;
  drawingsStore.setState({ ...initialDrawingsState }, true);
  resetNotices();
  vi.restoreAllMocks();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => vi.useRealTimers());

describe("DrawingsStore", () => {
  it("loads, and follows every change while watched", async () => {
    const events: string[] = [];
    window.addEventListener("canvas-updated", () => events.push("updated"));
    const stop = watchDrawings();
    await vi.waitFor(() => expect(state().isLoading).toBe(false));
    expect(state()).toMatchObject({ canvases: [], loadError: null });
    await createDrawing("First");
    await createDrawing("Second");
    expect(events).toEqual(["updated", "updated"]);
    await vi.waitFor(() => expect(state().canvases.map((c) => c.title)).toEqual(["First", "Second"]));

    // A second watcher shares the one listener; after both stop, changes are not followed.
    const list = vi.spyOn(storage, "listCanvasSummaries");
    const stopAgain = watchDrawings();
    stop();
    stopAgain();
    list.mockClear();
    notifyCanvasUpdated();
    expect(list).not.toHaveBeenCalled();
  });

  it("lets the first view take over a list asked for early, unless a change came in between", async () => {
    const answers: ((list: storage.Canvas[]) => void)[] = [];
    const list = vi.spyOn(storage, "listCanvasSummaries").mockImplementation(() => new Promise((r) => answers.push(r)));
    preloadDrawings();
    const stop = watchDrawings();
    preloadDrawings(); // while watched: the watch keeps the list current
    expect(list).toHaveBeenCalledTimes(1);
    stop();

    preloadDrawings();
    notifyCanvasUpdated();
    const again = watchDrawings();
    expect(list).toHaveBeenCalledTimes(3);
    again();

    // A later watch asks afresh.
    watchDrawings()();
    expect(list).toHaveBeenCalledTimes(4);
    // Every load answered: the newest is shown, and none is left to land later.
    for (const answer of answers) answer([canvas("Listed")]);
    await vi.waitFor(() => expect(state()).toMatchObject({ canvases: [{ title: "Listed" }], isLoading: false }));
  });

  it("shows each new list in every view, including one made while the list changed", async () => {
    function View({ name }: { name: string }) {
      const { canvases } = useListedDrawings();
      return createElement("p", { "data-testid": name }, canvases.map((c) => c.title).join(","));
    }
    // Changes the list after the views before it rendered and before they
    // began to follow it (layout effects run first).
    function ChangeOnMount() {
      useLayoutEffect(() => drawingsStore.setState({ canvases: [canvas("Early")] }), []);
      return null;
    }
    const shown = () => ["a", "b"].map((name) => screen.getByTestId(name).textContent);
    await act(async () => {
      render(createElement(Fragment, null, createElement(View, { name: "a" }), createElement(View, { name: "b" }), createElement(ChangeOnMount)));
    });
    expect(shown()).toEqual(["Early", "Early"]);
    await act(async () => drawingsStore.setState({ canvases: [canvas("A"), canvas("B")] }));
    expect(shown()).toEqual(["A,B", "A,B"]);
  });

  it("lets only the newest of overlapping loads count", async () => {
    const answers: ((list: storage.Canvas[]) => void)[] = [];
    vi.spyOn(storage, "listCanvasSummaries").mockImplementation(() => new Promise((r) => answers.push(r)));
    const first = reloadDrawings();
    const second = reloadDrawings();
    answers[1]([canvas("new")]);
    await second;
    answers[0]([canvas("old")]);
    await first;
    expect(state().canvases.map((c) => c.title)).toEqual(["new"]);
    expect(state().isLoading).toBe(false);
  });

  it("shows the host's reason; a slow network only after a real time-out", async () => {
    window.__SKEVO__ = { invoke: () => Promise.reject(new Error("database is locked")) };
    await reloadDrawings();
    expect(state().loadError).toBe("database is locked");

    vi.useFakeTimers();
    window.__SKEVO__ = { invoke: () => new Promise(() => {}) };
    const load = reloadDrawings();
    await vi.advanceTimersByTimeAsync(STORAGE_TIMEOUT_MS);
    await load;
    expect(state().loadError).toBe(slowLoadText());
  });

  it("shows a failed create with the host's reason and a retry that tries again", async () => {
    const create = vi.spyOn(storage, "createCanvas").mockRejectedValueOnce(new Error("no such table: canvases"));
    expect(await createDrawing("Plan")).toBeNull();
    const [notice] = noticeStore.getState().notices;
    expect(notice).toMatchObject({ title: "Failed to create drawing", reason: "no such table: canvases" });
    notice.retry!();
    await vi.waitFor(() => expect(create).toHaveBeenCalledTimes(2));
    await vi.waitFor(() => expect(noticeStore.getState().notices).toEqual([]));
    expect((await storage.listCanvases()).map((c) => c.title)).toEqual(["Plan"]);
  });

  it("names new drawings Untitled, Untitled 2, … skipping names in use", () => {
    expect(untitledTitle([])).toBe("Untitled");
    expect(untitledTitle(["Untitled", "Plan"])).toBe("Untitled 2");
    expect(untitledTitle(["Untitled", "Untitled 2", "Untitled 4"])).toBe("Untitled 3");
  });

  it("orders pinned drawings first, then by the chosen order", () => {
    const list = [
      { ...canvas("b"), createdAt: "2026-01-03", updatedAt: "2026-02-01" },
      { ...canvas("a"), createdAt: "2026-01-01", updatedAt: "2026-02-03", pinned: true },
      { ...canvas("C"), createdAt: "2026-01-02", updatedAt: "2026-02-02" },
    ];
    expect(sortedDrawings(list, "updated").map((c) => c.id)).toEqual(["a", "C", "b"]);
    expect(sortedDrawings(list, "name").map((c) => c.id)).toEqual(["a", "b", "C"]);
    expect(sortedDrawings(list, "created").map((c) => c.id)).toEqual(["a", "b", "C"]);
  });

  it("pins and duplicates in browser storage, the copy keeping the content", async () => {
    const plan = (await createDrawing("Plan"))!;
    await storage.saveCanvas(plan.id, [{ id: "e", type: "rectangle" }], { viewBackgroundColor: "#fff" });
    await pinDrawing(plan.id, true);
    const copy = (await duplicateDrawing(plan.id))!;
    expect(copy.title).toBe("Plan (copy)");
    expect(await storage.loadCanvas(copy.id)).toMatchObject({ elements: [{ id: "e", type: "rectangle" }], appState: { viewBackgroundColor: "#fff" } });
    await reloadDrawings();
    expect(state().canvases.map((c) => [c.title, !!c.pinned])).toEqual([["Plan", true], ["Plan (copy)", false]]);
    await pinDrawing("c_none", true);
    expect(noticeStore.getState().notices[0]).toMatchObject({ title: "Failed to pin the drawing", reason: "no drawing with id c_none" });
  });

  it("gathers drawings moved to the trash under one Undo, which leaves as they come back elsewhere", async () => {
    const [a, b, c] = [await createDrawing("A"), await createDrawing("B"), await createDrawing("C")];
    for (const d of [a, b, c]) await trashDrawing(d!.id, d!.title);
    const shown = () => noticeStore.getState().notices.map((n) => `${n.title}: ${n.reason} [${n.retryLabel ?? ""}]`);
    expect(shown()).toEqual(["Moved to trash: 3 drawings [Undo]"]);

    // Restored from the Trash page, deleted for good: each leaves the group.
    await restoreDrawing(a!.id);
    await deleteDrawing(b!.id);
    expect(shown()).toEqual(["Moved to trash: C [Undo]"]);
    await restoreDrawing(c!.id);
    expect(shown()).toEqual([]);

    // Undo brings back every drawing of the group.
    await trashDrawing(a!.id, "A");
    await trashDrawing(c!.id, "C");
    noticeStore.getState().notices[0].retry!();
    await vi.waitFor(async () => expect((await storage.listTrashedCanvases()).length).toBe(0));
  });

  it("lets a new notice replace an older one of its kind, but never one with an action of its own", () => {
    const titles = () => noticeStore.getState().notices.map((n) => n.title);
    showNotice({ title: "Backup made", reason: "" });
    showNotice({ title: "Backup made", reason: "" });
    showNotice({ title: "Failed to duplicate the drawing", reason: "one", retry: () => {} });
    showNotice({ title: "Failed to duplicate the drawing", reason: "two", retry: () => {} });
    showNotice({ key: "sync", title: "Failed to sync", reason: "first", retry: () => {} });
    showNotice({ key: "sync", title: "Failed to sync", reason: "again", retry: () => {} });
    expect(titles()).toEqual(["Backup made", "Failed to duplicate the drawing", "Failed to duplicate the drawing", "Failed to sync"]);
    expect(noticeStore.getState().notices.at(-1)?.reason).toBe("again");
  });
});
