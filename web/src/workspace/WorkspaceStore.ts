// State of the workspace page, kept for the life of the page so the search
// text, the view mode and a rename in progress survive a visit to the
// editor. The list itself is the drawings store's, shared with the sidebar.

import { createStore, useStore } from "zustand";
import { STORAGE_TIMEOUT_MS } from "../constants";
import { createDrawing, reloadDrawings, type SortOrder, trashDrawing } from "../storage/DrawingsStore";
import { notifyCanvasUpdated } from "../storage/events";
import * as storage from "../storage/storage";
import type { Canvas } from "../storage/storage";
import { reportFailure } from "../ui/notices";
import { withTimeout } from "../ui/withTimeout";
import { t } from "../i18n/catalogue";

export type ViewMode = "grid" | "list";

export interface WorkspaceState {
  searchQuery: string;
  // A search in a folder looks only there (and in the folders inside it).
  searchHere: boolean;
  // The drawings the last search found by their words, for that query.
  contentHits: { query: string; hits: storage.SearchHit[] } | null;
  viewMode: ViewMode;
  sortOrder: SortOrder;
  editingId: string | null;
  // Where the rename field shows: on the card or row, or in the sidebar.
  editingIn: "workspace" | "sidebar";
  editTitle: string;
  deletingId: string | null;
  isCreating: boolean;
}

export const initialWorkspaceState: WorkspaceState = {
  searchQuery: "",
  searchHere: false,
  contentHits: null,
  viewMode: "grid",
  sortOrder: "updated",
  editingId: null,
  editingIn: "workspace",
  editTitle: "",
  deletingId: null,
  isCreating: false,
};

export const workspaceStore = createStore<WorkspaceState>(() => ({ ...initialWorkspaceState }));

const set = (partial: Partial<WorkspaceState>) => workspaceStore.setState(partial);

// The new drawing, or nothing when it failed (the failure is shown).
export async function createNewCanvas(title: string, folderId: string | null = null): Promise<Canvas | null> {
  set({ isCreating: true });
  try {
    return await createDrawing(title, folderId);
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
    await withTimeout(storage.updateCanvasTitle(id, trimmed), STORAGE_TIMEOUT_MS, "Rename drawing");
    set({ editingId: null });
    notifyCanvasUpdated();
    await reloadDrawings();
  } catch (error) {
    reportFailure(t("workspace.renameFailed"), error);
  }
}

export function setSearchQuery(searchQuery: string): void {
  set({ searchQuery });
}

export function setSearchHere(searchHere: boolean): void {
  set({ searchHere });
}

export function setSortOrder(order: string): void {
  set({ sortOrder: order === "name" || order === "created" ? order : "updated" });
}

export function setViewMode(mode: string): void {
  set({ viewMode: mode === "list" ? "list" : "grid" });
}

export function startEditing(id: string, title: string, editingIn: WorkspaceState["editingIn"] = "workspace"): void {
  set({ editingId: id, editTitle: title, editingIn });
}

export function cancelEditing(): void {
  set({ editingId: null });
}

export function setEditTitle(editTitle: string): void {
  set({ editTitle });
}

let searchSequence = 0;

// Looks for the query inside the drawings; only the newest search counts.
export async function searchContent(query: string): Promise<void> {
  const sequence = ++searchSequence;
  // One letter is in nearly every drawing: titles alone answer it.
  if (query.trim().length < 2) {
    set({ contentHits: null });
    return;
  }
  try {
    const hits = await storage.searchCanvases(query);
    if (sequence === searchSequence) set({ contentHits: { query, hits } });
  } catch (error) {
    if (sequence === searchSequence) reportFailure(t("workspace.searchFailed"), error, { key: "search" });
  }
}

export type Match = Canvas & { snippet?: string };

// Each drawing's title in lower case, made once per drawing rather than on
// every keystroke (a list of 10,000 took milliseconds per letter), and the
// titles of a whole list once per list: looking up 10,000 drawings one by
// one still took milliseconds per letter.
const loweredTitles = new WeakMap<Canvas, string>();
const loweredLists = new WeakMap<readonly Canvas[], string[]>();

function loweredTitle(canvas: Canvas): string {
  let title = loweredTitles.get(canvas);
  if (title === undefined) {
    title = String(canvas.title ?? "").toLowerCase();
    loweredTitles.set(canvas, title);
  }
  return title;
}

function loweredTitlesOf(canvases: readonly Canvas[]): string[] {
  let titles = loweredLists.get(canvases);
  if (titles === undefined) {
    titles = canvases.map(loweredTitle);
    loweredLists.set(canvases, titles);
  }
  return titles;
}

// Lowers the titles of a list ahead of the first keystroke (when the search
// field is focused), so that the first letter typed only filters.
export function prepareSearch(canvases: readonly Canvas[]): void {
  loweredTitlesOf(canvases);
}

// Titles are matched lower-cased, anywhere, in the order of the list; after
// them come the drawings found by the words inside them (for this query),
// best first, each with its snippet.
export function matchingCanvases(canvases: Canvas[], query: string, contentHits: WorkspaceState["contentHits"] = null): Match[] {
  const needle = query.toLowerCase();
  if (!needle) return canvases;
  const titles = loweredTitlesOf(canvases);
  const byTitle: Match[] = [];
  for (let i = 0; i < canvases.length; i++) if (titles[i].includes(needle)) byTitle.push(canvases[i]);
  if (contentHits?.query !== query) return byTitle;
  const shown = new Set(byTitle.map((canvas) => canvas.id));
  const byId = new Map(canvases.map((canvas) => [canvas.id, canvas]));
  for (const hit of contentHits.hits) {
    const canvas = byId.get(hit.id);
    if (canvas && !shown.has(hit.id)) byTitle.push({ ...canvas, snippet: hit.snippet });
  }
  return byTitle;
}

export function useWorkspace<T>(selector: (state: WorkspaceState) => T): T {
  return useStore(workspaceStore, selector);
}
