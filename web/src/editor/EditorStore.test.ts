import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installAutosave } from "./autosave";
import {
  editorStore, fetchCanvas, flushPendingSave, handleExcalidrawChange, isValidIndex, keepAsNewDrawing, mergeStored,
  replaceContent, reset, save, takeOpenedScene, takeSyncedContent, viewStateSubset, withValidIndices,
} from "./EditorStore";
import { viewBase } from "../storage/syncBase";
import * as storage from "../storage/storage";
import { noticeStore } from "../ui/notices";

const rect = (id: string, version: number, extra: object = {}) => ({ id, version, type: "rectangle", width: 10, height: 10, index: `a${id}`, ...extra });
const state = () => editorStore.getState();

async function openDrawing(elements: unknown[] = [rect("a", 1)], appState: object = { gridSize: null, zenModeEnabled: false, gridModeEnabled: false, viewModeEnabled: false }) {
  const canvas = await storage.createCanvas("T");
  await storage.saveCanvas(canvas.id, elements, appState);
  reset();
  await fetchCanvas(canvas.id);
  return canvas.id;
}

// Saves that are stored at once: the autosave tests drive the clock, and
// are about when saves start, not how they are stored.
const instantSaves = () => vi.spyOn(storage, "saveCanvas").mockResolvedValue(undefined);

beforeEach(() => {
  window.localStorage.clear();
  delete window.__SKEVO__;
  reset();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the change test", () => {
  it("counts element versions, membership and the four view fields, nothing else", async () => {
    await openDrawing();
    const view = { gridSize: null, zenModeEnabled: false, gridModeEnabled: false, viewModeEnabled: false };
    const cases: [string, unknown[], object, boolean][] = [
      ["zoom, scroll and selection", [rect("a", 1)], { ...view, zoom: { value: 2 }, scrollX: 40, selectedElementIds: { a: true } }, false],
      ["only the background colour", [rect("a", 1)], { ...view, viewBackgroundColor: "#000" }, false],
      ["a moved shape", [rect("a", 2)], view, true],
      ["a deleted shape", [rect("a", 3, { isDeleted: true })], view, true],
      ["a new shape", [rect("a", 3, { isDeleted: true }), rect("b", 1)], view, true],
      ["the grid", [rect("a", 3, { isDeleted: true }), rect("b", 1)], { ...view, gridModeEnabled: true }, true],
    ];
    for (const [name, elements, appState, counted] of cases) {
      editorStore.setState({ saveStatus: "saved" });
      handleExcalidrawChange(elements, appState);
      expect(state().saveStatus, name).toBe(counted ? "unsaved" : "saved");
    }
    expect(state().appState).toEqual({ ...view, gridModeEnabled: true });
  });

  it("counts the first notification of a drawing stored without view fields", async () => {
    await openDrawing([rect("a", 1)], {});
    handleExcalidrawChange([rect("a", 1)], { gridSize: null, zenModeEnabled: false, gridModeEnabled: false, viewModeEnabled: false });
    expect(state().saveStatus).toBe("unsaved");
  });

  it("counts from the editor's own form of the opened drawing, so opening writes nothing", async () => {
    await openDrawing([{ id: "a", type: "rectangle", version: 1 }], {});
    // The editor gave the shape a fractional index (a new version) and its own view fields.
    const opened = [rect("a", 2)];
    const view = { gridSize: null, zenModeEnabled: false, gridModeEnabled: false, viewModeEnabled: false };
    takeOpenedScene(opened, view);
    handleExcalidrawChange(opened, { ...view, scrollX: 400 });
    expect(state().saveStatus).toBe("saved");
    handleExcalidrawChange([rect("a", 3)], view);
    expect(state().saveStatus).toBe("unsaved");
  });

  it("keeps the five view fields only", () => {
    expect(viewStateSubset({ viewBackgroundColor: "#fff", zoom: 1, gridSize: 20 })).toEqual({ viewBackgroundColor: "#fff", gridSize: 20 });
    expect(viewStateSubset(null)).toEqual({});
  });
});

describe("autosave", () => {
  it("saves once, 300 ms after the last of a burst of edits", async () => {
    const id = await openDrawing();
    vi.useFakeTimers();
    const saves = instantSaves();
    const stop = installAutosave(id);
    for (let v = 2; v <= 11; v++) {
      handleExcalidrawChange([rect("a", v)], {});
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(saves).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(199);
    expect(saves).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves).toHaveBeenCalledTimes(1);
    expect(saves.mock.calls[0][1]).toEqual([rect("a", 11)]);
    expect(state().saveStatus).toBe("saved");
    stop();
  });

  it("saves continuous drawing every 2 s at the latest", async () => {
    const id = await openDrawing();
    vi.useFakeTimers();
    const saves = instantSaves();
    const stop = installAutosave(id);
    // A change every 100 ms for 5 s: the pause never comes.
    for (let v = 2; v <= 51; v++) {
      handleExcalidrawChange([rect("a", v)], {});
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(saves).toHaveBeenCalledTimes(2);
    expect(saves.mock.calls[0][1]).toEqual([rect("a", 21)]); // 2 s after the first change
    await vi.advanceTimersByTimeAsync(300);
    expect(saves).toHaveBeenCalledTimes(3);
    expect(saves.mock.calls[2][1]).toEqual([rect("a", 51)]);
    stop();
  });

  it("retries a failing save every 1500 ms", async () => {
    const id = await openDrawing();
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const saves = vi.spyOn(storage, "saveCanvas").mockRejectedValue("database is locked");
    const stop = installAutosave(id);
    handleExcalidrawChange([rect("a", 2)], {});
    await vi.advanceTimersByTimeAsync(1500);
    expect(state().saveStatus).toBe("unsaved");
    await vi.advanceTimersByTimeAsync(1500);
    await vi.advanceTimersByTimeAsync(1500);
    expect(saves).toHaveBeenCalledTimes(3);
    stop();
  });

  it("lets a slow save finish and writes what came meanwhile right after it", async () => {
    const id = await openDrawing();
    vi.useFakeTimers();
    let finish!: () => void;
    const saves = instantSaves().mockImplementationOnce(() => new Promise<void>((r) => (finish = r)));
    const stop = installAutosave(id);
    handleExcalidrawChange([rect("a", 2)], {});
    await vi.advanceTimersByTimeAsync(300);
    handleExcalidrawChange([rect("a", 3)], {});
    await vi.advanceTimersByTimeAsync(3000); // the first save still runs
    expect(saves).toHaveBeenCalledTimes(1);
    expect(state().saveStatus).toBe("unsaved");
    finish();
    // The longest wait has long passed: the next save follows at once.
    await vi.advanceTimersByTimeAsync(0);
    expect(saves).toHaveBeenCalledTimes(2);
    expect(saves.mock.calls[1][1]).toEqual([rect("a", 3)]);
    expect(state().saveStatus).toBe("saved");
    stop();
  });

  it("drops a save asked for while one runs, and writes a change made meanwhile afterwards", async () => {
    const id = await openDrawing();
    vi.useFakeTimers();
    let finish!: () => void;
    const saves = instantSaves().mockImplementationOnce(() => new Promise<void>((r) => (finish = r)));
    const stop = installAutosave(id);
    handleExcalidrawChange([rect("a", 2)], {});
    await vi.advanceTimersByTimeAsync(1500);
    expect(state().saveStatus).toBe("saving");
    await save(id); // "Save" pressed during the save: nothing happens
    expect(saves).toHaveBeenCalledTimes(1);
    handleExcalidrawChange([rect("a", 3)], {});
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(state().saveStatus).toBe("unsaved");
    await vi.advanceTimersByTimeAsync(1500);
    expect(saves).toHaveBeenCalledTimes(2);
    expect(saves.mock.calls[1][1]).toEqual([rect("a", 3)]);
    expect(state().saveStatus).toBe("saved");
    stop();
  });

  it("does not let a save of the previous drawing set the status of the next", async () => {
    const first = await openDrawing();
    let finish!: () => void;
    vi.spyOn(storage, "saveCanvas").mockImplementationOnce(() => new Promise<void>((r) => (finish = r)));
    handleExcalidrawChange([rect("a", 2)], {});
    const running = save(first);
    reset();
    await fetchCanvas(first);
    handleExcalidrawChange([rect("a", 9)], {});
    finish();
    await running;
    expect(state().saveStatus).toBe("unsaved");
  });

  it("gives up on a save the host never answers, and tries again", async () => {
    const id = await openDrawing();
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const saves = instantSaves().mockImplementationOnce(() => new Promise<void>(() => {}));
    const stop = installAutosave(id);
    handleExcalidrawChange([rect("a", 2)], {});
    await vi.advanceTimersByTimeAsync(1500);
    expect(state().saveStatus).toBe("saving");
    await vi.advanceTimersByTimeAsync(30000);
    expect(state().saveStatus).toBe("unsaved");
    // The failure is shown, with the time-out's text, until a save works.
    expect(noticeStore.getState().notices.map((n) => `${n.title}: ${n.reason}`)).toEqual([
      "Failed to save drawing: Save drawing timed out after 30000ms",
    ]);
    await vi.advanceTimersByTimeAsync(1500);
    expect(saves).toHaveBeenCalledTimes(2);
    expect(state().saveStatus).toBe("saved");
    expect(noticeStore.getState().notices).toEqual([]);
    stop();
  });

  it("writes pending changes at once when the page is left", async () => {
    const id = await openDrawing();
    handleExcalidrawChange([rect("a", 5)], {});
    await flushPendingSave(id);
    expect((await storage.loadCanvas(id))?.elements).toEqual([rect("a", 5)]);
  });

  it("an import marks the drawing unsaved", async () => {
    await openDrawing();
    replaceContent([rect("z", 1)], { viewBackgroundColor: "#123" });
    expect(state()).toMatchObject({ saveStatus: "unsaved", elements: [rect("z", 1)], appState: { viewBackgroundColor: "#123" } });
  });
});

describe("a drawing that is no longer stored", () => {
  it("never reads as saved, and its content can be kept as a new drawing", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const id = await openDrawing();
    handleExcalidrawChange([rect("kept", 3)], {});
    await storage.deleteCanvas(id); // elsewhere: another window, or a change of database
    await save(id);
    expect(state().saveStatus).toBe("unsaved");
    const [notice] = noticeStore.getState().notices;
    expect(notice).toMatchObject({ title: "This drawing is no longer stored", reason: `no drawing with id ${id}`, retryLabel: "Keep as new drawing" });

    const opened: string[] = [];
    const copy = await keepAsNewDrawing((newId) => opened.push(newId));
    expect(opened).toEqual([copy]);
    const kept = await storage.loadCanvas(copy!);
    expect(kept).toMatchObject({ title: "T (kept)", elements: [rect("kept", 3)] });
    expect(noticeStore.getState().notices).toEqual([]);
  });
});

describe("fetchCanvas", () => {
  it("answers a missing drawing and a host failure with their texts", async () => {
    await fetchCanvas("c_missing");
    expect(state()).toMatchObject({ loading: false, loadError: "Drawing not found" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    window.__SKEVO__ = { invoke: () => Promise.reject(new Error("no such table: canvases")) };
    await fetchCanvas("c_1");
    expect(state().loadError).toBe("no such table: canvases");
    window.__SKEVO__ = { invoke: () => Promise.reject("no message") };
    await fetchCanvas("c_1");
    expect(state().loadError).toBe("Failed to load drawing");
  });
});

describe("content from another device", () => {
  const el = (id: string, version: number, versionNonce: number, index: string) => ({ id, version, versionNonce, index });
  const merge = async (shown: object[], stored: object[], appState = {}) =>
    mergeStored((await import("@excalidraw/excalidraw")).reconcileElements, shown, stored, appState);
  it.each([
    ["a newer stored element replaces the shown one", [el("a", 1, 5, "a0")], [el("a", 2, 9, "a0")], [el("a", 2, 9, "a0")]],
    ["a newer shown element (a stroke not saved yet) stays", [el("a", 3, 5, "a0")], [el("a", 2, 1, "a0")], null],
    ["an equal version goes to the lower nonce", [el("a", 2, 5, "a0")], [el("a", 2, 4, "a0")], [el("a", 2, 4, "a0")]],
    ["the same state changes nothing", [el("a", 2, 5, "a0")], [el("a", 2, 5, "a0")], null],
    ["a new stored element joins in index order", [el("a", 1, 1, "a1"), el("c", 1, 1, "a3")], [el("b", 1, 1, "a2")],
      [el("a", 1, 1, "a1"), el("b", 1, 1, "a2"), el("c", 1, 1, "a3")]],
  ])("%s", async (_name, shown, stored, expected) => {
    expect(await merge(shown, stored)).toEqual(expected);
  });

  it("takes a sync run's stored state into the open drawing without saving it back, and keeps a newer stroke of its own", async () => {
    const view = { gridSize: null, zenModeEnabled: false, gridModeEnabled: false, viewModeEnabled: false };
    const id = await openDrawing([rect("a", 1), rect("b", 1)], view);
    const versions = () => state().elements.map((e) => (e as { version: number }).version);
    await storage.saveCanvas(id, [rect("a", 2), rect("b", 1)], view); // what run 4 stored
    await takeSyncedContent(id, 4);
    expect(versions()).toEqual([2, 1]);
    expect(viewBase(id)).toBe(4);
    handleExcalidrawChange(state().elements, view); // the editor reports the scene it was given
    expect(state().saveStatus).toBe("saved");

    handleExcalidrawChange([rect("a", 2), rect("b", 3)], view);
    await storage.saveCanvas(id, [rect("a", 3), rect("b", 1)], view); // run 5
    await takeSyncedContent(id, 5);
    expect(versions()).toEqual([3, 3]);
    handleExcalidrawChange(state().elements, view);
    expect(state().saveStatus).toBe("unsaved");
  });

  it("keeps the text being written as shown, whatever is stored", async () => {
    expect(await merge([el("t", 2, 5, "a0")], [el("t", 9, 1, "a0")], { editingTextElement: { id: "t" } })).toBeNull();
  });
});

// The editor's rule, which the page takes in by, is the store's.
describe("the merge rule shared with the store", () => {
  const { cases } = JSON.parse(readFileSync(resolve(__dirname, "../../../store/fixtures/rules/merge.json"), "utf8")) as {
    cases: { local: object; incoming: object; incoming_wins: boolean }[];
  };
  it.each(cases.map((c) => [JSON.stringify(c), c]))("%s", async (_name, c) => {
    const local = { id: "e", type: "rectangle", index: "a0", ...c.local };
    const incoming = { id: "e", type: "rectangle", index: "a0", ...c.incoming };
    const merged = mergeStored((await import("@excalidraw/excalidraw")).reconcileElements, [local], [incoming]);
    if (c.incoming_wins) expect(merged).toEqual([incoming]);
    else expect(merged).toBeNull();
  });
});

describe("fractional indices", () => {
  it.each([
    ["a0", true], ["a1", true], ["a0V", true], ["Zz", true], ["b10", true], ["a200", false], ["a10", false],
    ["a", false], ["", false], ["a-1", false], [7, false], ["A00000000000000000000000000", false],
  ])("%s is valid: %s", (key, valid) => {
    expect(isValidIndex(key)).toBe(valid);
  });

  it("are dropped where malformed, the rest of the element kept", () => {
    expect(withValidIndices([{ id: "a", index: "a200" }, { id: "b", index: "a1" }, { id: "c" }])).toEqual([
      { id: "a" }, { id: "b", index: "a1" }, { id: "c" },
    ]);
  });
});
