// State of the libraries browser, kept for the life of the front end: the
// catalogue is fetched once, and search text and saved list survive closing
// and reopening the dialog.

import { create } from "zustand";
import {
  fetchLibraryCatalogue, fetchLibraryContent, filterLibraries, getSavedLibraries, normalizeLibraryItems,
  persistInstalledItems, removeSavedLibrary, saveLibraryContent, savedLibraryFromCatalogue, saveLibrary,
} from "./libraryClient";
import { onLibraryConfigUpdated } from "./libraryEvents";
import type { CatalogueEntry, SavedLibrary } from "./libraryTypes";

export interface LibrariesState {
  started: boolean;
  catalogue: CatalogueEntry[];
  shownCatalogue: CatalogueEntry[];
  catalogueLoading: boolean;
  saved: SavedLibrary[];
  savedLoaded: boolean;
  search: string;
  browsedId: string | null;
  requestedId: string | null;
  savingId: string | null;
  refreshingId: string | null;
  removingId: string | null;
}

const initialState: LibrariesState = {
  started: false,
  catalogue: [],
  shownCatalogue: [],
  catalogueLoading: true,
  saved: [],
  savedLoaded: false,
  search: "",
  browsedId: null,
  requestedId: null,
  savingId: null,
  refreshingId: null,
  removingId: null,
};

export const librariesStore = create<LibrariesState>(() => initialState);
export const useLibraries = librariesStore;

const set = librariesStore.setState;
const get = librariesStore.getState;

function shown(catalogue: CatalogueEntry[], search: string): CatalogueEntry[] {
  return search ? filterLibraries(catalogue, search) : catalogue;
}

// A waiting browse request is settled once the saved list has been read.
function settleRequest(): void {
  const { requestedId, savedLoaded, saved } = get();
  if (requestedId === null || !savedLoaded) return;
  set({ browsedId: saved.some((l) => l.id === requestedId) ? requestedId : null, requestedId: null });
}

export async function reloadSaved(): Promise<void> {
  const saved = await getSavedLibraries();
  set({ saved, savedLoaded: true });
  settleRequest();
}

let stopListening: (() => void) | null = null;

// Started at the first opening of the dialog, not before: the app makes no
// request to the catalogue until the user asks for it.
export function startBrowser(): void {
  if (get().started) return;
  set({ started: true });
  void fetchLibraryCatalogue().then((catalogue) =>
    set({ catalogue, shownCatalogue: shown(catalogue, get().search), catalogueLoading: false }),
  );
  void reloadSaved();
  stopListening = onLibraryConfigUpdated(() => void reloadSaved());
}

// For tests: forget everything, as at start.
export function resetBrowser(): void {
  stopListening?.();
  stopListening = null;
  set(initialState, true);
}

export function applyBrowseRequest(libraryId: string | null): void {
  if (libraryId === null) {
    set({ browsedId: null, requestedId: null });
    return;
  }
  set({ requestedId: libraryId });
  settleRequest();
}

export function clearRequest(): void {
  set({ requestedId: null });
}

export function setSearch(search: string): void {
  set({ search, shownCatalogue: shown(get().catalogue, search) });
}

export function browse(libraryId: string | null): void {
  set({ browsedId: libraryId });
}

export async function saveCatalogueEntry(entry: CatalogueEntry): Promise<void> {
  set({ savingId: entry.id });
  try {
    const library = savedLibraryFromCatalogue(entry);
    await saveLibrary(library);
    set({ saved: [...get().saved.filter((l) => l.id !== library.id), library] });
    const content = await fetchLibraryContent(entry);
    if (content !== undefined) {
      const items = await normalizeLibraryItems(content, entry.id);
      await saveLibraryContent(entry.id, library.item_names, items);
      await persistInstalledItems(items);
      await reloadSaved();
    }
  } catch (error) {
    console.error("Failed to save library to config:", error);
  } finally {
    set({ savingId: null });
  }
}

// Removing never touches the personal library: the items stay in the panel.
export async function removeLibrary(id: string, fromCard: boolean): Promise<void> {
  if (fromCard) set({ removingId: id });
  try {
    await removeSavedLibrary(id);
    set({ saved: get().saved.filter((l) => l.id !== id) });
  } catch (error) {
    console.error("Failed to remove library from config:", error);
  } finally {
    if (fromCard) set({ removingId: null });
  }
}

function entryFromSaved(library: SavedLibrary): CatalogueEntry {
  const { id, name, description, authors, source, preview, created, updated, version } = library;
  return { id, name, description, authors, source, preview, created, updated, version };
}

export async function refreshLibrary(library: SavedLibrary): Promise<void> {
  set({ refreshingId: library.id });
  try {
    const entry = get().catalogue.find((e) => e.id === library.id) ?? entryFromSaved(library);
    const content = await fetchLibraryContent(entry);
    if (content !== undefined) {
      const items = await normalizeLibraryItems(content, library.id);
      await saveLibraryContent(library.id, savedLibraryFromCatalogue(entry).item_names, items);
      await persistInstalledItems(items);
    }
    await reloadSaved();
  } catch (error) {
    console.error("Failed to refresh library:", error);
  } finally {
    set({ refreshingId: null });
  }
}
