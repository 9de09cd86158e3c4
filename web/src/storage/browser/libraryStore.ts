// Browser mode's libraries, in local storage: the saved libraries as one
// list, the personal library as another.

import { SAVED_LIBRARIES_KEY, UNREADABLE_USER_LIBRARY_KEY, USER_LIBRARY_KEY } from "../../constants";
import { isPlainObject } from "../canvas";

type Library = Record<string, unknown>;

function readLocalList(key: string, parseMessage: string): unknown[] {
  const stored = window.localStorage.getItem(key);
  if (stored === null) return [];
  try {
    const parsed: unknown = JSON.parse(stored);
    return Array.isArray(parsed) ? parsed : [];
  } catch (error) {
    console.error(parseMessage, error);
    return [];
  }
}

export async function getSavedLibraries(): Promise<unknown> {
  return readLocalList(SAVED_LIBRARIES_KEY, "Failed to parse saved libraries:");
}

function changeSaved(change: (list: Library[]) => Library[]): void {
  const list = change(readLocalList(SAVED_LIBRARIES_KEY, "Failed to parse saved libraries:").filter(isPlainObject));
  window.localStorage.setItem(SAVED_LIBRARIES_KEY, JSON.stringify(list));
}

export async function saveLibrary(library: Library): Promise<void> {
  changeSaved((list) => [...list.filter((l) => l.id !== library.id), library]);
}

export async function saveLibraryContent(id: string, itemNames: string[], items: readonly unknown[]): Promise<void> {
  const fetchedAt = new Date().toISOString();
  changeSaved((list) => {
    if (!list.some((l) => l.id === id)) throw new Error(`no saved library with id ${id}`);
    return list.map((l) => (l.id === id ? { ...l, item_names: itemNames, items, fetched_at: fetchedAt } : l));
  });
}

export async function removeSavedLibrary(id: string): Promise<void> {
  changeSaved((list) => list.filter((l) => l.id !== id));
}

// Local storage cannot heal by itself: damaged text is kept aside and the
// library starts again empty, rather than never saving again.
export async function getUserLibrary(): Promise<unknown> {
  const stored = window.localStorage.getItem(USER_LIBRARY_KEY);
  if (stored === null) return [];
  try {
    return JSON.parse(stored) as unknown;
  } catch (error) {
    console.error("Failed to parse user library:", error);
    window.localStorage.setItem(UNREADABLE_USER_LIBRARY_KEY, stored);
    window.localStorage.removeItem(USER_LIBRARY_KEY);
    return [];
  }
}

export async function setUserLibrary(items: readonly unknown[]): Promise<void> {
  window.localStorage.setItem(USER_LIBRARY_KEY, JSON.stringify(items));
}
