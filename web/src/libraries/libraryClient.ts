// The front end's one way to shape libraries: the public catalogue and its
// library files over HTTP, and the saved libraries and the personal library
// through the host (desktop app) or local storage (plain browser).

import { backend } from "../storage/backend";
import { isPlainObject } from "../storage/storage";
import { notifyLibraryConfigUpdated, notifyLibraryItemsInstalled } from "./libraryEvents";
import type { CatalogueEntry, LibraryAuthor, LibraryElement, LibraryItem, SavedLibrary } from "./libraryTypes";
import { clearNotice, reportFailure } from "../ui/notices";
import { t } from "../i18n/catalogue";

// The desktop host hands its own values (from its environment) to the page;
// a browser build takes the ones it was built with; otherwise the public site.
function setting(name: "libraryCatalogueUrl" | "libraryFilesBase", built: string | undefined, fallback: string): string {
  const fromHost = typeof window !== "undefined" ? window.__SKEVO__?.settings?.[name] : undefined;
  return fromHost || built || fallback;
}

export const LIBRARY_CATALOGUE_URL = setting(
  "libraryCatalogueUrl",
  import.meta.env.SKEVO_LIBRARY_CATALOGUE_URL,
  "https://libraries.excalidraw.com/libraries.json",
);
export const LIBRARY_FILES_BASE = setting(
  "libraryFilesBase",
  import.meta.env.SKEVO_LIBRARY_FILES_BASE,
  "https://libraries.excalidraw.com",
).replace(/\/+$/, "");

type EditorModule = typeof import("@excalidraw/excalidraw");
// The editor's library functions, loaded only when a library is handled.
function loadEditor(): Promise<EditorModule> {
  return import("@excalidraw/excalidraw");
}

export function resolveLibraryUrl(path: string | null | undefined): string {
  if (!path) return "";
  if (path.startsWith("http://") || path.startsWith("https://")) return path;
  return `${LIBRARY_FILES_BASE}/libraries/${path}`;
}

// Java's String.hashCode, absolute value, in base 36.
export function hashString(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h).toString(36);
}

async function getJson(url: string): Promise<unknown> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP error! status: ${response.status}`);
  return response.json();
}

// Entries of the public catalogue may come without an `id`; such an entry
// gets one made from its file's address, the same on every fetch.
export function withStableId(entry: Record<string, unknown>): CatalogueEntry {
  if (typeof entry.id === "string" && entry.id !== "") return entry as CatalogueEntry;
  const basis = typeof entry.source === "string" ? entry.source : typeof entry.name === "string" ? entry.name : "";
  return { ...entry, id: `src-${hashString(basis)}` };
}

// Rejects with the reason when the catalogue cannot be had: the caller shows
// it and offers to try again.
export async function fetchLibraryCatalogue(): Promise<CatalogueEntry[]> {
  try {
    const answer = await getJson(LIBRARY_CATALOGUE_URL);
    if (!Array.isArray(answer)) throw new Error("the catalogue is not a list of libraries");
    return answer.filter(isPlainObject).map(withStableId);
  } catch (error) {
    console.error("Failed to fetch libraries:", error);
    throw error;
  }
}

// A library file's content; rejects with the reason when it cannot be had.
export async function fetchLibraryContent(entry: CatalogueEntry): Promise<unknown> {
  try {
    if (typeof entry.source !== "string" || entry.source === "") throw new Error("the library has no source");
    return await getJson(resolveLibraryUrl(entry.source));
  } catch (error) {
    console.error(`Failed to fetch library content for ${String(entry.name)}:`, error);
    throw error;
  }
}

// The editor's restoration gives elements without a drawing-order index a
// fresh random `versionNonce`. Library files often lack the index, so the
// file's own version and nonce are put back: the same download then merges
// as already present instead of being added again.
function keepFileVersions(restored: readonly LibraryElement[], raw: unknown): LibraryElement[] {
  const original = new Map<string, Record<string, unknown>>();
  if (Array.isArray(raw)) {
    for (const element of raw) {
      if (isPlainObject(element) && typeof element.id === "string" && !original.has(element.id)) {
        original.set(element.id, element);
      }
    }
  }
  return restored.map((element) => {
    const from = original.get(element.id);
    if (!from || typeof from.versionNonce !== "number" || typeof from.version !== "number") return element;
    return { ...element, version: from.version, versionNonce: from.versionNonce };
  });
}

// The editor's library panel knows an item by its id alone: items sharing
// one show the first one's picture and are picked, dragged and removed
// together. A repeated id gets a counter ("-2", "-3", ...), so a list keeps
// the same ids every time it is read in the same order.
export function distinctItemIds<T extends { id: string }>(items: readonly T[]): T[] {
  const taken = new Set(items.map((item) => item.id));
  const seen = new Set<string>();
  return items.map((item) => {
    if (typeof item.id !== "string" || !seen.has(item.id)) {
      seen.add(item.id);
      return item;
    }
    let n = 2;
    while (taken.has(`${item.id}-${n}`)) n++;
    const id = `${item.id}-${n}`;
    taken.add(id);
    seen.add(id);
    return { ...item, id };
  });
}

export async function normalizeLibraryItems(content: unknown, libraryId: string): Promise<LibraryItem[]> {
  try {
    if (!isPlainObject(content)) return [];
    const list = content.libraryItems ?? content.library;
    if (!Array.isArray(list)) return [];
    const { restoreLibraryItems } = await loadEditor();
    const items: LibraryItem[] = [];
    for (const entry of list) {
      // One at a time, so that each restored item is known with its source.
      const [restored] = restoreLibraryItems([entry] as never, "published") as unknown as LibraryItem[];
      if (!restored) continue;
      const rawElements = Array.isArray(entry) ? entry : (entry as { elements?: unknown }).elements;
      const elements = keepFileVersions(restored.elements, rawElements);
      const ids = elements.map((e) => e.id).sort();
      const key = ids.length > 0 ? ids.join(",") : `${libraryId}${restored.id}`;
      items.push({ ...restored, elements, id: `${libraryId}-${hashString(key)}` });
    }
    return distinctItemIds(items);
  } catch (error) {
    console.error("Failed to normalize library items:", error);
    return [];
  }
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.map((v) => (typeof v === "string" ? v : "")) : [];
}

// A saved entry for a catalogue entry, before its content is downloaded.
// Catalogue fields of the wrong type are stored empty.
export function savedLibraryFromCatalogue(entry: CatalogueEntry): SavedLibrary {
  return {
    id: entry.id,
    name: text(entry.name),
    description: text(entry.description),
    authors: Array.isArray(entry.authors) ? (entry.authors.filter(isPlainObject) as LibraryAuthor[]) : [],
    source: text(entry.source),
    preview: text(entry.preview),
    created: text(entry.created),
    updated: text(entry.updated),
    version: Number.isInteger(entry.version) && Math.abs(entry.version as number) < 2 ** 31 ? (entry.version as number) : 0,
    item_names: textList(entry.itemNames),
    items: [],
    fetched_at: null,
  };
}

function normalizeSaved(record: Record<string, unknown>): SavedLibrary {
  return {
    ...(record as unknown as SavedLibrary),
    item_names: Array.isArray(record.item_names) ? (record.item_names as string[]) : [],
    items: Array.isArray(record.items) ? distinctItemIds(record.items as LibraryItem[]) : [],
  };
}

export async function getSavedLibraries(): Promise<SavedLibrary[]> {
  try {
    const records = await backend().getSavedLibraries();
    return Array.isArray(records) ? records.filter(isPlainObject).map(normalizeSaved) : [];
  } catch (error) {
    // Read again at every change of the list: one notice, not one per read.
    reportFailure(t("libraries.loadSavedFailed"), error, { key: "saved-libraries" });
    return [];
  }
}

export async function saveLibrary(library: SavedLibrary): Promise<void> {
  await backend().saveLibrary(library as unknown as Record<string, unknown>);
  notifyLibraryConfigUpdated();
}

export async function saveLibraryContent(id: string, itemNames: string[], items: LibraryItem[]): Promise<void> {
  await backend().saveLibraryContent(id, itemNames, items);
  notifyLibraryConfigUpdated();
}

export async function removeSavedLibrary(id: string): Promise<void> {
  await backend().removeSavedLibrary(id);
  notifyLibraryConfigUpdated();
}

// A read of the personal library that says whether it worked. A write must
// never rest on a failed read: it would replace the stored library with
// what little the writer has.
export type UserLibraryRead = { ok: true; items: LibraryItem[] } | { ok: false; error: unknown };

export async function readUserLibrary(): Promise<UserLibraryRead> {
  try {
    const items = await backend().getUserLibrary();
    return { ok: true, items: Array.isArray(items) ? distinctItemIds(items as LibraryItem[]) : [] };
  } catch (error) {
    console.error("Failed to load user library:", error);
    return { ok: false, error };
  }
}

export async function getUserLibrary(): Promise<LibraryItem[]> {
  const read = await readUserLibrary();
  return read.ok ? read.items : [];
}

// Answers whether the list was stored; a failure is shown here, until a
// later write works (the callers try again on their own).
export async function writeUserLibrary(items: readonly LibraryItem[]): Promise<boolean> {
  try {
    await backend().setUserLibrary(items);
    clearNotice("user-library");
    return true;
  } catch (error) {
    reportFailure(t("libraries.saveUserFailed"), error, { key: "user-library" });
    return false;
  }
}

export async function setUserLibrary(items: readonly LibraryItem[]): Promise<void> {
  await writeUserLibrary(items);
}

// The editor's library merge: incoming items not already present (same
// elements by id and versionNonce) go first, in their order.
export async function mergeLibraryItems(existing: readonly LibraryItem[], incoming: readonly LibraryItem[]): Promise<LibraryItem[]> {
  const editor = await loadEditor();
  return distinctItemIds(editor.mergeLibraryItems(existing as never, incoming as never) as unknown as LibraryItem[]);
}

// Installs run one after another, so two never read the same stored list.
let installChain: Promise<void> = Promise.resolve();

export function persistInstalledItems(items: LibraryItem[]): Promise<void> {
  if (!Array.isArray(items) || items.length === 0) return Promise.resolve();
  const task = installChain.then(async () => {
    try {
      const read = await readUserLibrary();
      if (!read.ok) throw read.error;
      await writeUserLibrary(await mergeLibraryItems(read.items, items));
    } catch (error) {
      reportFailure(t("libraries.installFailed"), error);
    }
    notifyLibraryItemsInstalled(items);
  });
  installChain = task;
  return task;
}

export function filterLibraries(entries: readonly CatalogueEntry[], query: string): CatalogueEntry[] {
  const q = query.toLowerCase();
  const has = (value: unknown) => typeof value === "string" && value.toLowerCase().includes(q);
  return entries.filter(
    (entry) =>
      has(entry.name) ||
      has(entry.description) ||
      (Array.isArray(entry.authors) && entry.authors.some((a) => isPlainObject(a) && has(a.name))),
  );
}

export function countLibraryItems(library: SavedLibrary | null | undefined): number {
  if (!library) return 0;
  if (Array.isArray(library.item_names) && library.item_names.length > 0) return library.item_names.length;
  return Array.isArray(library.items) ? library.items.length : 0;
}
