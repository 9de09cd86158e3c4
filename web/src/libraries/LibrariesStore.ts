// State of the libraries browser, kept for the life of the front end: the
// catalogue is fetched once, and search text and saved list survive closing
// and reopening the dialog.

import { create } from "zustand";
import {
  fetchLibraryCatalogue, fetchLibraryContent, filterLibraries, getSavedLibraries, normalizeLibraryItems,
  persistInstalledItems, removeSavedLibrary, saveLibraryContent, savedLibraryFromCatalogue, saveLibrary,
} from "./libraryClient";
import { onLibraryConfigUpdated } from "./libraryEvents";
import type { CatalogueEntry, LibraryItem, SavedLibrary } from "./libraryTypes";
import { clearNotice, failureReason, reportFailure } from "../ui/notices";
import { t } from "../i18n/catalogue";

// A catalogue library looked at before it is saved.
export interface LookedLibrary {
  entry: CatalogueEntry;
  items: LibraryItem[] | null;
}

export interface LibrariesState {
  started: boolean;
  catalogue: CatalogueEntry[];
  shownCatalogue: CatalogueEntry[];
  catalogueLoading: boolean;
  catalogueError: string | null;
  saved: SavedLibrary[];
  savedLoaded: boolean;
  search: string;
  browsedId: string | null;
  requestedId: string | null;
  savingId: string | null;
  refreshingId: string | null;
  removingId: string | null;
  looked: LookedLibrary | null;
}

const initialState: LibrariesState = {
  started: false,
  catalogue: [],
  shownCatalogue: [],
  catalogueLoading: true,
  catalogueError: null,
  saved: [],
  savedLoaded: false,
  search: "",
  browsedId: null,
  requestedId: null,
  savingId: null,
  refreshingId: null,
  removingId: null,
  looked: null,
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

// A catalogue that cannot be had (offline, the site down) is said in the
// browser, with "Try again", and nowhere else: it is not a failure of the
// user's work, and saved libraries still work.
export async function loadCatalogue(): Promise<void> {
  set({ catalogueLoading: true, catalogueError: null });
  try {
    const catalogue = await fetchLibraryCatalogue();
    set({ catalogue, shownCatalogue: shown(catalogue, get().search) });
  } catch (error) {
    console.warn("library catalogue:", failureReason(error));
    set({ catalogueError: failureReason(error) });
  } finally {
    set({ catalogueLoading: false });
  }
}

// Started at the first opening of the dialog, not before: the app makes no
// request to the catalogue until the user asks for it.
export function startBrowser(): void {
  if (get().started) return;
  set({ started: true });
  void loadCatalogue();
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
  set({ browsedId: libraryId, looked: null });
}

// Downloads a catalogue library's items to show them, without saving
// anything. A failure is shown with a retry and leads back to the list.
export async function lookInside(entry: CatalogueEntry | null): Promise<void> {
  if (entry === null) {
    set({ looked: null });
    return;
  }
  set({ looked: { entry, items: null } });
  try {
    const items = await normalizeLibraryItems(await fetchLibraryContent(entry), entry.id);
    if (get().looked?.entry !== entry) return;
    clearNotice(`library-look-${entry.id}`);
    set({ looked: { entry, items } });
  } catch (error) {
    if (get().looked?.entry === entry) set({ looked: null });
    reportFailure(t("libraries.loadFailed", { name: String(entry.name ?? entry.id) }), error, {
      key: `library-look-${entry.id}`,
      retry: () => void lookInside(entry),
    });
  }
}

// A library is saved only with its items: when the download fails, nothing
// is stored and the failure is shown with a retry.
// Items already downloaded to look at them are saved as they are.
export async function saveCatalogueEntry(entry: CatalogueEntry, downloaded?: LibraryItem[]): Promise<boolean> {
  set({ savingId: entry.id });
  const library = savedLibraryFromCatalogue(entry);
  let stored = false;
  try {
    const items = downloaded ?? (await normalizeLibraryItems(await fetchLibraryContent(entry), entry.id));
    await saveLibrary(library);
    stored = true;
    await saveLibraryContent(entry.id, library.item_names, items);
    await persistInstalledItems(items);
    clearNotice(`library-save-${entry.id}`);
    await reloadSaved();
    return true;
  } catch (error) {
    // An entry stored without its items would look saved: take it back.
    if (stored) await removeSavedLibrary(entry.id).catch(() => {});
    reportFailure(t("libraries.saveFailed", { name: String(entry.name ?? entry.id) }), error, {
      key: `library-save-${entry.id}`,
      retry: () => void saveCatalogueEntry(entry),
    });
    return false;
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
    reportFailure(t("libraries.removeFailed"), error);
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
    const items = await normalizeLibraryItems(await fetchLibraryContent(entry), library.id);
    await saveLibraryContent(library.id, savedLibraryFromCatalogue(entry).item_names, items);
    await persistInstalledItems(items);
    await reloadSaved();
  } catch (error) {
    // The stored items stay as they were.
    reportFailure(t("libraries.refreshFailed", { name: library.name }), error, { retry: () => void refreshLibrary(library) });
  } finally {
    set({ refreshingId: null });
  }
}
