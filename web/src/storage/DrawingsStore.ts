// The list of drawings, one for the whole page: the sidebar and the
// workspace show the same list, loaded once per change.

import { startTransition, useEffect, useState } from "react";
import { createStore, useStore } from "zustand";
import { STORAGE_TIMEOUT_MS, UNDO_NOTICE_MS } from "../constants";
import { clearNotice, noticeStore, reportFailure, showNotice } from "../ui/notices";
import { errorMessage, TimeoutError, withTimeout } from "../ui/withTimeout";
import { notifyCanvasUpdated, onCanvasUpdated } from "./events";
import * as storage from "./storage";
import type { Canvas } from "./storage";
import { isReadOnly } from "./writable";
import { collator } from "../i18n/LanguageStore";
import { t } from "../i18n/catalogue";

export interface DrawingsState {
  canvases: Canvas[];
  isLoading: boolean;
  loadError: string | null;
}

export const initialDrawingsState: DrawingsState = { canvases: [], isLoading: true, loadError: null };

export const drawingsStore = createStore<DrawingsState>(() => ({ ...initialDrawingsState }));

const set = (partial: Partial<DrawingsState>) => drawingsStore.setState(partial);
const get = () => drawingsStore.getState();

// Said only when the time limit ran out; any other failure shows its reason.
export const slowLoadText = () => t("drawings.slowLoad");

export function loadErrorText(error: unknown): string {
  if (error instanceof TimeoutError) return slowLoadText();
  return errorMessage(error) ?? t("workspace.loadFailed");
}

let loadSequence = 0;

// Only the newest of overlapping loads counts.
export async function reloadDrawings(): Promise<void> {
  const sequence = ++loadSequence;
  set({ loadError: null, ...(get().canvases.length === 0 ? { isLoading: true } : {}) });
  try {
    const canvases = await withTimeout(storage.listCanvasSummaries(), STORAGE_TIMEOUT_MS, "Loading drawings");
    if (sequence !== loadSequence) return;
    set({ canvases, loadError: null });
  } catch (error) {
    if (sequence !== loadSequence) return;
    console.error("Failed to load drawings:", error);
    set({ loadError: loadErrorText(error) });
  } finally {
    if (sequence === loadSequence) set({ isLoading: false });
  }
}

let watchers = 0;
let stopWatching: (() => void) | null = null;
// A load begun before anything shows the list, for the first watcher to take
// over instead of asking again; a change meanwhile makes it stale.
let early = false;
let stopEarly: (() => void) | null = null;

function forgetEarlyLoad(): void {
  early = false;
  stopEarly?.();
  stopEarly = null;
}

// Asks for the list ahead of the views that will show it (the app does as
// soon as its database is known, while the page is still being built).
export function preloadDrawings(): void {
  if (watchers > 0 || early) return;
  early = true;
  stopEarly = onCanvasUpdated(forgetEarlyLoad);
  void reloadDrawings();
}

// Keeps the list current while something shows it: the first watcher loads
// it (or takes over the early load) and follows every "canvas-updated"; the
// sidebar and the workspace shown together share that one load. Answers the
// function that ends this watch.
export function watchDrawings(): () => void {
  if (watchers++ === 0) {
    stopWatching = onCanvasUpdated(() => void reloadDrawings());
    if (!early) void reloadDrawings();
    forgetEarlyLoad();
  }
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    if (--watchers === 0) {
      stopWatching?.();
      stopWatching = null;
    }
  };
}

// "Untitled", else the first of "Untitled 2", "Untitled 3", … that no
// drawing in `titles` has.
export function untitledTitle(titles: readonly string[]): string {
  const taken = new Set(titles);
  const untitled = t("common.untitled");
  if (!taken.has(untitled)) return untitled;
  for (let n = 2; ; n++) if (!taken.has(`${untitled} ${n}`)) return `${untitled} ${n}`;
}

// The title of a new drawing nobody named.
export const newDrawingTitle = () => untitledTitle(get().canvases.map((canvas) => String(canvas.title ?? "")));

// Creates a drawing; a failure is shown with the host's reason and a retry.
// Answers the new drawing, or nothing when it failed.
export async function createDrawing(title: string, folderId: string | null = null): Promise<Canvas | null> {
  // Read-only: the controls that write are off, and a shortcut does nothing.
  if (isReadOnly()) return null;
  try {
    const canvas = await withTimeout(storage.createCanvas(title, folderId), STORAGE_TIMEOUT_MS, "Create drawing");
    clearNotice("create-canvas");
    notifyCanvasUpdated();
    return canvas;
  } catch (error) {
    reportFailure(t("drawings.createFailed"), error, { key: "create-canvas", retry: () => void createDrawing(title, folderId) });
    return null;
  }
}

// The drawings moved to the trash since the "Moved to trash" notice came up:
// one notice for all of them, whose "Undo" brings them all back.
export const TRASHED_NOTICE = "trashed";
let trashedGroup: { noticeId: number; items: { id: string; title: string }[] } | null = null;

function showTrashed(items: { id: string; title: string }[]): void {
  if (items.length === 0) {
    clearNotice(TRASHED_NOTICE);
    trashedGroup = null;
    return;
  }
  const noticeId = showNotice({
    key: TRASHED_NOTICE,
    title: t("trash.moved"),
    reason: items.length === 1 ? items[0].title : t("folderFiles.drawings", { count: items.length }),
    retry: () => {
      trashedGroup = null;
      void Promise.all(items.map((item) => restoreDrawing(item.id)));
    },
    retryLabel: t("common.undo"),
    durationMs: UNDO_NOTICE_MS,
    info: true,
  });
  trashedGroup = { noticeId, items };
}

// The drawings no longer in the trash (restored or deleted for good from
// elsewhere) leave the "Undo" of the notice; it goes when none is left.
export function forgetTrashed(ids: readonly string[] | "all"): void {
  const group = trashedGroup;
  if (!group || !noticeStore.getState().notices.some((n) => n.id === group.noticeId)) return;
  const items = ids === "all" ? [] : group.items.filter((item) => !ids.includes(item.id));
  if (items.length !== group.items.length) showTrashed(items);
}

// Moves a drawing to the trash and offers to undo that for a while;
// answers whether it moved.
export async function trashDrawing(id: string, title = ""): Promise<boolean> {
  if (isReadOnly()) return false;
  try {
    await withTimeout(storage.trashCanvas(id), STORAGE_TIMEOUT_MS, "Move to trash");
    clearNotice(`trash-canvas-${id}`);
    notifyCanvasUpdated();
    const group = trashedGroup;
    const still = group && noticeStore.getState().notices.some((n) => n.id === group.noticeId) ? group.items : [];
    showTrashed([...still.filter((item) => item.id !== id), { id, title }]);
    return true;
  } catch (error) {
    reportFailure(t("drawings.trashFailed"), error, {
      key: `trash-canvas-${id}`,
      retry: () => void trashDrawing(id, title),
    });
    return false;
  }
}

// Brings a trashed drawing back; answers whether it is back.
export async function restoreDrawing(id: string): Promise<boolean> {
  if (isReadOnly()) return false;
  try {
    await withTimeout(storage.restoreCanvas(id), STORAGE_TIMEOUT_MS, "Restore drawing");
    clearNotice(`restore-canvas-${id}`);
    forgetTrashed([id]);
    notifyCanvasUpdated();
    return true;
  } catch (error) {
    reportFailure(t("drawings.restoreFailed"), error, {
      key: `restore-canvas-${id}`,
      retry: () => void restoreDrawing(id),
    });
    return false;
  }
}

// Pins a drawing to the top of the lists, or lets it go back among the others.
export async function pinDrawing(id: string, pinned: boolean): Promise<void> {
  if (isReadOnly()) return;
  try {
    await withTimeout(storage.setCanvasPinned(id, pinned), STORAGE_TIMEOUT_MS, "Pin drawing");
    notifyCanvasUpdated();
  } catch (error) {
    reportFailure(pinned ? t("drawings.pinFailed") : t("drawings.unpinFailed"), error, {
      retry: () => void pinDrawing(id, pinned),
    });
  }
}

// A copy named "<title> (copy)" with the same content and pictures; answers
// it, or nothing when it failed (the failure is shown).
export async function duplicateDrawing(id: string): Promise<Canvas | null> {
  if (isReadOnly()) return null;
  try {
    const copy = await withTimeout(storage.duplicateCanvas(id), STORAGE_TIMEOUT_MS, "Duplicate drawing");
    notifyCanvasUpdated();
    return copy;
  } catch (error) {
    reportFailure(t("drawings.duplicateFailed"), error, { retry: () => void duplicateDrawing(id) });
    return null;
  }
}

export type SortOrder = "updated" | "name" | "created";

// Times are ISO texts, which order as text; names go by the language's
// collator, taken once per sort (localeCompare with options makes one per
// comparison).
const BY_NAME = { sensitivity: "base", numeric: true } as const;
const newerFirst = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);

// Pinned drawings first, each part in the chosen order.
export function sortedDrawings(canvases: readonly Canvas[], order: SortOrder): Canvas[] {
  const byName = collator(BY_NAME);
  const key: Record<SortOrder, (a: Canvas, b: Canvas) => number> = {
    updated: (a, b) => newerFirst(a.updatedAt, b.updatedAt),
    created: (a, b) => newerFirst(a.createdAt, b.createdAt),
    name: (a, b) => byName.compare(String(a.title ?? ""), String(b.title ?? "")),
  };
  return [...canvases].sort((a, b) => Number(!!b.pinned) - Number(!!a.pinned) || key[order](a, b));
}

// Removes a drawing for good; answers whether it is gone.
export async function deleteDrawing(id: string): Promise<boolean> {
  try {
    await withTimeout(storage.deleteCanvas(id), STORAGE_TIMEOUT_MS, "Delete drawing");
    clearNotice(`delete-canvas-${id}`);
    forgetTrashed([id]);
    notifyCanvasUpdated();
    return true;
  } catch (error) {
    reportFailure(t("drawings.deleteFailed"), error, { key: `delete-canvas-${id}`, retry: () => void deleteDrawing(id) });
    return false;
  }
}

export function useDrawings<T>(selector: (state: DrawingsState) => T): T {
  return useStore(drawingsStore, selector);
}

// The list as the views show it. A new list renders as a transition: in
// slices that yield to the browser, not in one long frame (thousands of
// drawings arrive at once), and without first rendering every view again
// with the old list; the list, its loading state and its error change
// together, in every view at once.
export function useListedDrawings(): DrawingsState {
  const [state, setState] = useState(drawingsStore.getState);
  useEffect(() => {
    const follow = () => startTransition(() => setState(drawingsStore.getState()));
    const stop = drawingsStore.subscribe(follow);
    // A change between this view's render and now.
    follow();
    return stop;
  }, []);
  return state;
}
