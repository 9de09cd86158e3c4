// Window events by which the shape-library views tell each other what
// changed. Dispatched on the window; listeners run synchronously.

import { isPlainObject } from "../storage/storage";
import type { LibraryItem } from "./libraryTypes";

export const LIBRARY_CONFIG_UPDATED = "library-config-updated";
export const LIBRARY_ITEMS_INSTALLED = "library-items-installed";
export const LIBRARY_BROWSE_REQUESTED = "library-browse-requested";
export const USER_LIBRARY_SYNCED = "user-library-synced";

export interface LibraryBrowseRequest {
  libraryId: string | null;
}

type Unsubscribe = () => void;

function listen(name: string, listener: (event: Event) => void): Unsubscribe {
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}

// The saved-library list changed.
export function notifyLibraryConfigUpdated(): void {
  window.dispatchEvent(new Event(LIBRARY_CONFIG_UPDATED));
}

export function onLibraryConfigUpdated(handler: () => void): Unsubscribe {
  return listen(LIBRARY_CONFIG_UPDATED, () => handler());
}

// Items were added to the personal library.
export function notifyLibraryItemsInstalled(items: LibraryItem[]): void {
  window.dispatchEvent(new CustomEvent(LIBRARY_ITEMS_INSTALLED, { detail: items }));
}

export function onLibraryItemsInstalled(handler: (items: LibraryItem[]) => void): Unsubscribe {
  return listen(LIBRARY_ITEMS_INSTALLED, (event) => {
    if (event instanceof CustomEvent && Array.isArray(event.detail)) handler(event.detail as LibraryItem[]);
  });
}

// Opens the libraries browser: at its list when `libraryId` is null, else on
// that library.
export function requestLibraryBrowse(libraryId: string | null): void {
  window.dispatchEvent(new CustomEvent<LibraryBrowseRequest>(LIBRARY_BROWSE_REQUESTED, { detail: { libraryId } }));
}

export function parseLibraryBrowseRequest(event: Event): string | null {
  if (!(event instanceof CustomEvent) || !isPlainObject(event.detail)) return null;
  const id = event.detail.libraryId;
  return typeof id === "string" ? id : null;
}

export function onLibraryBrowseRequested(handler: (libraryId: string | null) => void): Unsubscribe {
  return listen(LIBRARY_BROWSE_REQUESTED, (event) => handler(parseLibraryBrowseRequest(event)));
}

// A sync took in another device's changes of the personal library.
export function notifyUserLibrarySynced(): void {
  window.dispatchEvent(new Event(USER_LIBRARY_SYNCED));
}

export function onUserLibrarySynced(handler: () => void): Unsubscribe {
  return listen(USER_LIBRARY_SYNCED, () => handler());
}
