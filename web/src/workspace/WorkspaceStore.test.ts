import { beforeEach, describe, expect, it, vi } from "vitest";
import * as storage from "../storage/storage";
import { drawingsStore, reloadDrawings, initialDrawingsState } from "../storage/DrawingsStore";
import { noticeStore, resetNotices } from "../ui/notices";
import {
  cancelEditing, createNewCanvas, trashCanvasById, initialWorkspaceState, matchingCanvases, renameCanvas,
  setViewMode, startEditing, workspaceStore,
} from "./WorkspaceStore";

const state = () => workspaceStore.getState();

beforeEach(() => {
  window.localStorage.clear();
  delete window.__SKEVO__;
  workspaceStore.setState({ ...initialWorkspaceState }, true);
  drawingsStore.setState({ ...initialDrawingsState }, true);
  resetNotices();
  vi.restoreAllMocks();
});

describe("WorkspaceStore", () => {
  it("renames trimmed, ignores blank titles, and stays open on failure", async () => {
    const canvas = (await createNewCanvas("Old"))!;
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
    expect(noticeStore.getState().notices.map((n) => `${n.title}: ${n.reason}`)).toEqual(["Failed to rename drawing: disk full"]);
  });

  it("cancelling keeps the typed text; another rename replaces it", () => {
    startEditing("a", "Alpha");
    workspaceStore.setState({ editTitle: "Alp" });
    cancelEditing();
    expect(state()).toMatchObject({ editingId: null, editTitle: "Alp" });
    startEditing("b", "Beta");
    expect(state().editTitle).toBe("Beta");
  });

  it("moves to the trash with an undo; a failed move is shown with its reason and a retry", async () => {
    const a = (await createNewCanvas("A"))!;
    await createNewCanvas("B");
    await trashCanvasById(a.id, "A");
    expect(drawingsStore.getState().canvases.map((c) => c.title)).toEqual(["B"]);
    expect(state().deletingId).toBeNull();
    const [moved] = noticeStore.getState().notices;
    expect(moved).toMatchObject({ title: "Moved to trash", reason: "A", retryLabel: "Undo" });
    const restoring = vi.spyOn(storage, "restoreCanvas");
    moved.retry!();
    await vi.waitFor(() => expect(restoring).toHaveBeenCalledWith(a.id));
    await restoring.mock.results[0].value;
    await reloadDrawings();
    expect(drawingsStore.getState().canvases.map((c) => c.title).sort()).toEqual(["A", "B"]);

    vi.spyOn(console, "error").mockImplementation(() => {});
    const trashing = vi.spyOn(storage, "trashCanvas").mockRejectedValueOnce(new Error("nope"));
    await trashCanvasById("x");
    expect(state().deletingId).toBeNull();
    const notice = noticeStore.getState().notices.find((n) => n.title !== "Moved to trash")!;
    expect(notice).toMatchObject({ title: "Failed to move the drawing to the trash", reason: "nope" });
    notice.retry!();
    await vi.waitFor(() => expect(trashing).toHaveBeenCalledTimes(2));
  });

  it("matches titles case-insensitively anywhere, keeping order", () => {
    const c = (title: unknown) => ({ id: String(title), title, createdAt: "", updatedAt: "", elements: [], appState: {} }) as storage.Canvas;
    const list = [c("My sketch"), c("Plan"), c("SKETCHES"), c(42)];
    expect(matchingCanvases(list, "SKETCH").map((x) => x.id)).toEqual(["My sketch", "SKETCHES"]);
    expect(matchingCanvases(list, "").length).toBe(4);
    expect(matchingCanvases(list, "4").map((x) => x.id)).toEqual(["42"]);
    // Drawings found by their words follow, with their snippets, for this query only.
    const hits = { query: "SKETCH", hits: [{ id: "Plan", snippet: "a \u0002sketch\u0003" }, { id: "SKETCHES", snippet: "x" }] };
    expect(matchingCanvases(list, "SKETCH", hits).map((x) => [x.id, x.snippet])).toEqual([
      ["My sketch", undefined],
      ["SKETCHES", undefined],
      ["Plan", "a \u0002sketch\u0003"],
    ]);
    expect(matchingCanvases(list, "SKETC", hits).map((x) => x.id)).toEqual(["My sketch", "SKETCHES"]);
  });

  it("takes an unknown view mode as grid", () => {
    setViewMode("list");
    expect(state().viewMode).toBe("list");
    setViewMode("tiles");
    expect(state().viewMode).toBe("grid");
  });
});
