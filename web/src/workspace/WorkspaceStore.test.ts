import { beforeEach, describe, expect, it, vi } from "vitest";
import * as storage from "../storage/storage";
import {
  cancelEditing, createNewCanvas, deleteCanvasById, initialWorkspaceState, matchingCanvases, reload, renameCanvas,
  setViewMode, startEditing, workspaceStore,
} from "./WorkspaceStore";

const state = () => workspaceStore.getState();

beforeEach(() => {
  window.localStorage.clear();
  delete window.__SKEVO__;
  workspaceStore.setState({ ...initialWorkspaceState }, true);
  vi.restoreAllMocks();
});

describe("WorkspaceStore", () => {
  it("loads, creates with an event, and lists in storage order", async () => {
    const events: string[] = [];
    window.addEventListener("canvas-updated", () => events.push("updated"));
    await reload();
    expect(state()).toMatchObject({ canvases: [], isLoading: false, loadError: null });
    await createNewCanvas("First");
    await createNewCanvas("Second");
    expect(events).toEqual(["updated", "updated"]);
    await reload();
    expect(state().canvases.map((c) => c.title)).toEqual(["First", "Second"]);
    expect(state().isCreating).toBe(false);
  });

  it("lets only the newest of overlapping loads count", async () => {
    const answers: ((list: storage.Canvas[]) => void)[] = [];
    vi.spyOn(storage, "listCanvasSummaries").mockImplementation(() => new Promise((r) => answers.push(r)));
    const first = reload();
    const second = reload();
    const canvas = (title: string) => ({ id: title, title, createdAt: "", updatedAt: "", elements: [], appState: {} });
    answers[1]([canvas("new")]);
    await second;
    answers[0]([canvas("old")]);
    await first;
    expect(state().canvases.map((c) => c.title)).toEqual(["new"]);
    expect(state().isLoading).toBe(false);
  });

  it("shows a host failure without a message as the fallback text", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    window.__SKEVO__ = { invoke: () => Promise.reject("database is locked") };
    await reload();
    expect(state().loadError).toBe("Failed to load canvases — slow network, please retry");
  });

  it("renames trimmed, ignores blank titles, and stays open on failure", async () => {
    const canvas = await createNewCanvas("Old");
    startEditing(canvas.id, "Old");
    await renameCanvas(canvas.id, "   ");
    expect(state().editingId).toBe(canvas.id);
    await renameCanvas(canvas.id, "  New  ");
    expect(state().editingId).toBeNull();
    expect((await storage.loadCanvas(canvas.id))?.title).toBe("New");

    startEditing(canvas.id, "New");
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(storage, "updateCanvasTitle").mockRejectedValue(new Error("disk full"));
    await renameCanvas(canvas.id, "Newer");
    expect(state().editingId).toBe(canvas.id);
  });

  it("cancelling keeps the typed text; another rename replaces it", () => {
    startEditing("a", "Alpha");
    workspaceStore.setState({ editTitle: "Alp" });
    cancelEditing();
    expect(state()).toMatchObject({ editingId: null, editTitle: "Alp" });
    startEditing("b", "Beta");
    expect(state().editTitle).toBe("Beta");
  });

  it("deletes and reloads; a failed delete reaches the caller", async () => {
    const a = await createNewCanvas("A");
    await createNewCanvas("B");
    await deleteCanvasById(a.id);
    expect(state().canvases.map((c) => c.title)).toEqual(["B"]);
    expect(state().deletingId).toBeNull();
    vi.spyOn(storage, "deleteCanvas").mockRejectedValue(new Error("nope"));
    await expect(deleteCanvasById("x")).rejects.toThrow("nope");
    expect(state().deletingId).toBeNull();
  });

  it("matches titles case-insensitively anywhere, keeping order", () => {
    const c = (title: unknown) => ({ id: String(title), title, createdAt: "", updatedAt: "", elements: [], appState: {} }) as storage.Canvas;
    const list = [c("My sketch"), c("Plan"), c("SKETCHES"), c(42)];
    expect(matchingCanvases(list, "SKETCH").map((x) => x.id)).toEqual(["My sketch", "SKETCHES"]);
    expect(matchingCanvases(list, "").length).toBe(4);
    expect(matchingCanvases(list, "4").map((x) => x.id)).toEqual(["42"]);
  });

  it("takes an unknown view mode as grid", () => {
    setViewMode("list");
    expect(state().viewMode).toBe("list");
    setViewMode("tiles");
    expect(state().viewMode).toBe("grid");
  });
});
