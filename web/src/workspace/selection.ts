// The drawings (and folders) selected in the workspace, to act on together:
// Ctrl/Cmd-click adds or takes away one, Shift-click and Shift+arrows select
// a run of drawings from the last one chosen, Ctrl+A all the drawings and
// folders shown, Escape none. The selection is of ids; what is no longer
// shown drops out of what the actions take.

import { createStore, useStore } from "zustand";

interface SelectionState {
  ids: ReadonlySet<string>;
  folders: ReadonlySet<string>;
  // The index the last plain or Ctrl choice was made at: Shift extends from it.
  anchor: number | null;
  // The folders the workspace shows, which Ctrl+A takes with the drawings.
  shownFolders: readonly string[];
}

export const selectionStore = createStore<SelectionState>(() => ({ ids: new Set(), folders: new Set(), anchor: null, shownFolders: [] }));

export function setShownFolders(ids: readonly string[]): void {
  selectionStore.setState({ shownFolders: ids });
}

const get = () => selectionStore.getState();

export function clearSelection(): void {
  if (get().ids.size > 0 || get().folders.size > 0 || get().anchor !== null) {
    selectionStore.setState({ ids: new Set(), folders: new Set(), anchor: null });
  }
}

export function toggleFolderSelected(id: string): void {
  const folders = new Set(get().folders);
  if (folders.has(id)) folders.delete(id);
  else folders.add(id);
  selectionStore.setState({ folders });
}

// The selected folders among those shown, in their order.
export function selectedFoldersOf<T extends { id: string }>(shown: readonly T[]): T[] {
  const folders = get().folders;
  return shown.filter((f) => folders.has(f.id));
}

export function toggleSelected(id: string, index: number): void {
  const ids = new Set(get().ids);
  if (ids.has(id)) ids.delete(id);
  else ids.add(id);
  selectionStore.setState({ ids, anchor: index });
}

// Selects the run between the anchor (or `index` when there is none) and `index`.
export function selectRange(order: readonly { id: string }[], index: number, keep = false): void {
  const anchor = get().anchor ?? index;
  const [from, to] = anchor <= index ? [anchor, index] : [index, anchor];
  const ids = new Set(keep ? get().ids : []);
  for (let i = from; i <= to; i++) if (order[i]) ids.add(order[i].id);
  selectionStore.setState({ ids, anchor });
}

export function selectAll(order: readonly { id: string }[]): void {
  selectionStore.setState({ ids: new Set(order.map((d) => d.id)), folders: new Set(get().shownFolders), anchor: 0 });
}

export const useIsSelected = (id: string) => useStore(selectionStore, (s) => s.ids.has(id));

// The selected drawings among those shown, in their order.
export function selectedOf<T extends { id: string }>(shown: readonly T[]): T[] {
  const ids = get().ids;
  return shown.filter((d) => ids.has(d.id));
}

// What a click on a drawing does with the keys held: select (answers true)
// or, with none, leave it to open the drawing (answers false).
export function clickSelects(event: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }, order: readonly { id: string }[], index: number): boolean {
  if (event.shiftKey) {
    selectRange(order, index, event.ctrlKey || event.metaKey);
    return true;
  }
  if (event.ctrlKey || event.metaKey) {
    toggleSelected(order[index].id, index);
    return true;
  }
  return false;
}

// What a drag of drawing `id` carries: the whole selection when it is in it.
export function draggedIds(id: string): string[] {
  const ids = get().ids;
  return ids.has(id) ? [...ids] : [id];
}
