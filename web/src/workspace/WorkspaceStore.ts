// State of the workspace page, kept for the life of the page so the search
// text, the view mode and a rename in progress survive a visit to the
// editor. The list itself is the drawings store's, shared with the sidebar.

import { createStore, useStore } from "zustand";
import { STORAGE_TIMEOUT_MS } from "../constants";
import { createDrawing, reloadDrawings, trashDrawing } from "../storage/DrawingsStore";
import { notifyCanvasUpdated } from "../storage/events";
import * as storage from "../storage/storage";
import type { Canvas } from "../storage/storage";
import { reportFailure } from "../ui/notices";
import { withTimeout } from "../ui/withTimeout";

export type ViewMode = "grid" | "list";

export interface WorkspaceState {
  searchQuery: string;
  viewMode: ViewMode;
  editingId: string | null;
  editTitle: string;
  deletingId: string | null;
  isCreating: boolean;
}

export const initialWorkspaceState: WorkspaceState = {
  searchQuery: "",
  viewMode: "grid",
  editingId: null,
  editTitle: "",
  deletingId: null,
  isCreating: false,
};

export const workspaceStore = createStore<WorkspaceState>(() => ({ ...initialWorkspaceState }));

const set = (partial: Partial<WorkspaceState>) => workspaceStore.setState(partial);

// The new drawing, or nothing when it failed (the failure is shown).
export async function createNewCanvas(title: string): Promise<Canvas | null> {
  set({ isCreating: true });
  try {
    return await createDrawing(title);
  } finally {
    set({ isCreating: false });
  }
}

export async function trashCanvasById(id: string, title = ""): Promise<void> {
  set({ deletingId: id });
  try {
    if (await trashDrawing(id, title)) await reloadDrawings();
  } finally {
    set({ deletingId: null });
  }
}

// A failed rename keeps the field open with the typed text and says why.
export async function renameCanvas(id: string, title: string): Promise<void> {
  const trimmed = title.trim();
  if (!trimmed) return;
  try {
    await withTimeout(storage.updateCanvasTitle(id, trimmed), STORAGE_TIMEOUT_MS, "Rename canvas");
    set({ editingId: null });
    notifyCanvasUpdated();
    await reloadDrawings();
  } catch (error) {
    reportFailure("Failed to rename canvas", error);
  }
}

export function setSearchQuery(searchQuery: string): void {
  set({ searchQuery });
}

export function setViewMode(mode: string): void {
  set({ viewMode: mode === "list" ? "list" : "grid" });
}

export function startEditing(id: string, title: string): void {
  set({ editingId: id, editTitle: title });
}

export function cancelEditing(): void {
  set({ editingId: null });
}

export function setEditTitle(editTitle: string): void {
  set({ editTitle });
}

// Titles are matched lower-cased, anywhere; the order of the list is kept.
export function matchingCanvases(canvases: Canvas[], query: string): Canvas[] {
  const needle = query.toLowerCase();
  if (!needle) return canvases;
  return canvases.filter((canvas) => String(canvas.title ?? "").toLowerCase().includes(needle));
}

export function useWorkspace<T>(selector: (state: WorkspaceState) => T): T {
  return useStore(workspaceStore, selector);
}
