// State of the workspace page, kept for the life of the page so the list,
// the search text and the view mode survive a visit to the editor.

import { createStore, useStore } from "zustand";
import { notifyCanvasUpdated } from "../storage/events";
import * as storage from "../storage/storage";
import type { Canvas } from "../storage/storage";
import { errorMessage, withTimeout } from "../ui/withTimeout";
import { STORAGE_TIMEOUT_MS } from "../constants";

export type ViewMode = "grid" | "list";

export interface WorkspaceState {
  canvases: Canvas[];
  isLoading: boolean;
  loadError: string | null;
  searchQuery: string;
  viewMode: ViewMode;
  editingId: string | null;
  editTitle: string;
  deletingId: string | null;
  isCreating: boolean;
}

export const initialWorkspaceState: WorkspaceState = {
  canvases: [],
  isLoading: true,
  loadError: null,
  searchQuery: "",
  viewMode: "grid",
  editingId: null,
  editTitle: "",
  deletingId: null,
  isCreating: false,
};

export const workspaceStore = createStore<WorkspaceState>(() => ({ ...initialWorkspaceState }));

const set = (partial: Partial<WorkspaceState>) => workspaceStore.setState(partial);
const get = () => workspaceStore.getState();

let loadSequence = 0;

export async function reload(): Promise<void> {
  const sequence = ++loadSequence;
  set({ loadError: null, ...(get().canvases.length === 0 ? { isLoading: true } : {}) });
  try {
    const canvases = await withTimeout(storage.listCanvasSummaries(), STORAGE_TIMEOUT_MS, "Loading canvases");
    if (sequence !== loadSequence) return;
    set({ canvases, loadError: null });
  } catch (error) {
    if (sequence !== loadSequence) return;
    console.error("Failed to load drawings:", error);
    set({ loadError: errorMessage(error) ?? "Failed to load canvases — slow network, please retry" });
  } finally {
    if (sequence === loadSequence) set({ isLoading: false });
  }
}

export async function createNewCanvas(title: string): Promise<Canvas> {
  set({ isCreating: true });
  try {
    const canvas = await withTimeout(storage.createCanvas(title), STORAGE_TIMEOUT_MS, "Create canvas");
    notifyCanvasUpdated();
    return canvas;
  } finally {
    set({ isCreating: false });
  }
}

export async function deleteCanvasById(id: string): Promise<void> {
  set({ deletingId: id });
  try {
    await withTimeout(storage.deleteCanvas(id), STORAGE_TIMEOUT_MS, "Delete canvas");
    notifyCanvasUpdated();
    await reload();
  } finally {
    set({ deletingId: null });
  }
}

export async function renameCanvas(id: string, title: string): Promise<void> {
  const trimmed = title.trim();
  if (!trimmed) return;
  try {
    await withTimeout(storage.updateCanvasTitle(id, trimmed), STORAGE_TIMEOUT_MS, "Rename canvas");
    set({ editingId: null });
    notifyCanvasUpdated();
    await reload();
  } catch (error) {
    console.error("Failed to rename canvas:", error);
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
