// The shapes the library features pass around. Library items are the
// editor's own; only the fields used here are named.

export interface LibraryElement {
  id: string;
  versionNonce: number;
  version?: number;
  type?: string;
  [field: string]: unknown;
}

export interface LibraryItem {
  id: string;
  status: "published" | "unpublished";
  elements: readonly LibraryElement[];
  created: number;
  name?: string;
  [field: string]: unknown;
}

export interface LibraryAuthor {
  name?: unknown;
  [field: string]: unknown;
}

// One entry of the public catalogue. Fields are as the catalogue gives them;
// only `id` is made sure of (see `fetchLibraryCatalogue`).
export interface CatalogueEntry {
  id: string;
  name?: unknown;
  description?: unknown;
  authors?: unknown;
  source?: unknown;
  preview?: unknown;
  created?: unknown;
  updated?: unknown;
  version?: unknown;
  itemNames?: unknown;
  [field: string]: unknown;
}

export interface SavedLibrary {
  id: string;
  name: string;
  description: string;
  authors: LibraryAuthor[];
  source: string;
  preview: string;
  created: string;
  updated: string;
  version: number;
  item_names: string[];
  items: LibraryItem[];
  fetched_at: string | null;
}
