import { beforeEach, describe, expect, it, vi } from "vitest";
import * as storage from "../storage/storage";
import { drawingsStore, initialDrawingsState } from "../storage/DrawingsStore";
import { noticeStore, resetNotices } from "../ui/notices";
import {
  cancelEditing, createNewCanvas, deleteCanvasById, initialWorkspaceState, matchingCanvases, renameCanvas,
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
    expect(noticeStore.getState().notices.map((n) => `${n.title}: ${n.reason}`)).toEqual(["Failed to rename canvas: disk full"]);
  });

  it("cancelling keeps the typed text; another rename replaces it", () => {
    startEditing("a", "Alpha");
    workspaceStore.setState({ editTitle: "Alp" });
    cancelEditing();
    expect(state()).toMatchObject({ editingId: null, editTitle: "Alp" });
    startEditing("b", "Beta");
    expect(state().editTitle).toBe("Beta");
  });

  it("deletes and reloads; a failed delete is shown with its reason and a retry", async () => {
    const a = (await createNewCanvas("A"))!;
    await createNewCanvas("B");
    await deleteCanvasById(a.id);
    expect(drawingsStore.getState().canvases.map((c) => c.title)).toEqual(["B"]);
    expect(state().deletingId).toBeNull();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const deleting = vi.spyOn(storage, "deleteCanvas").mockRejectedValueOnce(new Error("nope"));
    await deleteCanvasById("x");
    expect(state().deletingId).toBeNull();
    const [notice] = noticeStore.getState().notices;
    expect(notice).toMatchObject({ title: "Failed to delete canvas", reason: "nope" });
    notice.retry!();
    await vi.waitFor(() => expect(deleting).toHaveBeenCalledTimes(2));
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
