// The editors kept alive behind their tabs: each keeps its view, selection
// and undo history while it is hidden. A bounded number stay (each holds
// its whole scene and canvas); the one used longest ago goes first, and its
// drawing opens from the store again when its tab is shown, at the view it
// was left at.

import { createStore, useStore } from "zustand";
import type { Canvas } from "../storage/storage";
import type { BinaryFiles } from "../storage/files";
import { LIVE_EDITORS_KEPT } from "../constants";

export interface LiveEditor {
  id: string;
  canvas: Canvas;
  // What the editor was opened with (it takes them once, as it mounts;
  // emptied once it has).
  elements: readonly unknown[];
  appState: Record<string, unknown>;
  files: BinaryFiles;
  // Its own handle, once it has one.
  api: unknown;
  usedAt: number;
}

export const liveEditorsStore = createStore<{ editors: LiveEditor[] }>(() => ({ editors: [] }));

export const useLiveEditors = () => useStore(liveEditorsStore, (s) => s.editors);

let clock = 0;

export function liveEditor(id: string): LiveEditor | undefined {
  return liveEditorsStore.getState().editors.find((e) => e.id === id);
}

// Adds the editor of a drawing just opened; the one used longest ago (never
// `id`) goes when more than the bound would stay.
export function keepLive(entry: Omit<LiveEditor, "api" | "usedAt">, kept = LIVE_EDITORS_KEPT): void {
  const others = liveEditorsStore.getState().editors.filter((e) => e.id !== entry.id);
  const next = [...others, { ...entry, api: null, usedAt: ++clock }];
  while (next.length > Math.max(1, kept)) {
    let oldest = 0;
    for (let i = 1; i < next.length - 1; i++) if (next[i].usedAt < next[oldest].usedAt) oldest = i;
    next.splice(oldest, 1);
  }
  liveEditorsStore.setState({ editors: next });
}

export function touchLive(id: string): void {
  liveEditorsStore.setState({
    editors: liveEditorsStore.getState().editors.map((e) => (e.id === id ? { ...e, usedAt: ++clock } : e)),
  });
}

// The editor has its handle: it took what it was opened with, which the
// entry then lets go of (a large scene would otherwise be held twice).
export function setLiveApi(id: string, api: unknown): void {
  const editors = liveEditorsStore.getState().editors;
  if (!editors.some((e) => e.id === id && e.api !== api)) return;
  liveEditorsStore.setState({ editors: editors.map((e) => (e.id === id ? { ...e, api, elements: [], files: {} } : e)) });
}

export function dropLive(id: string): void {
  const editors = liveEditorsStore.getState().editors;
  if (editors.some((e) => e.id === id)) liveEditorsStore.setState({ editors: editors.filter((e) => e.id !== id) });
}

// Every editor goes (the database changed, the page is left for good).
export function dropAllLive(): void {
  if (liveEditorsStore.getState().editors.length > 0) liveEditorsStore.setState({ editors: [] });
}
