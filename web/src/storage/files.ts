// The pictures of drawings. Native mode: the host's file commands; browser
// mode: IndexedDB (local storage cannot hold pictures). A picture is sent
// once: the pictures of each drawing known to be stored are remembered for
// the life of the page, for as long as the drawing uses them (one it lets go
// of may be removed from the store, so it is checked again if it comes back).

import { createStore, del, getMany, setMany } from "idb-keyval";
import { invoke, isNativeHost } from "../native/bridge";

// The editor's form of a picture.
export interface BinaryFile {
  id: string;
  mimeType: string;
  dataURL: string;
  created: number;
}

export type BinaryFiles = Record<string, BinaryFile>;

const known = new Map<string, Set<string>>();

function knownFor(canvasId: string): Set<string> {
  let set = known.get(canvasId);
  if (!set) known.set(canvasId, (set = new Set()));
  return set;
}

let database: ReturnType<typeof createStore> | null = null;
function pictures() {
  database ??= createStore("skevo-files", "files");
  return database;
}

// The picture ids the elements use, deleted elements included (an undo
// brings them back), each once.
export function usedFileIds(elements: readonly unknown[]): string[] {
  const ids = new Set<string>();
  for (const element of elements) {
    const fileId = (element as { type?: unknown; fileId?: unknown } | null)?.fileId;
    if ((element as { type?: unknown } | null)?.type === "image" && typeof fileId === "string") ids.add(fileId);
  }
  return [...ids];
}

// Stores the pictures the elements use that are not stored yet. Answers
// when they are; a failure (a full disk or quota) rejects.
export async function storeUsedFiles(canvasId: string, elements: readonly unknown[], files: BinaryFiles | undefined): Promise<void> {
  const used = usedFileIds(elements);
  const stored = knownFor(canvasId);
  for (const id of stored) if (!used.includes(id)) stored.delete(id);
  if (!files) return;
  const wanted = used.filter((id) => !stored.has(id) && files[id]?.dataURL);
  if (wanted.length === 0) return;
  if (isNativeHost()) {
    const missing = await invoke<string[]>("missing_files", { ids: wanted });
    if (missing.length > 0) {
      const list = missing.map((id) => files[id]).map(({ id, mimeType, dataURL, created }) => ({ id, mimeType, dataURL, created }));
      await invoke("save_files", { files: list });
    }
  } else {
    const found = await getMany<BinaryFile | undefined>(wanted, pictures());
    const missing = wanted.filter((_, i) => found[i] === undefined);
    if (missing.length > 0) {
      await setMany(missing.map((id) => {
        const { mimeType, dataURL, created } = files[id];
        return [id, { id, mimeType, dataURL, created }] as [string, BinaryFile];
      }), pictures());
    }
  }
  for (const id of wanted) stored.add(id);
}

// The stored pictures of a drawing among `ids`; the others are left out.
export async function loadFiles(canvasId: string, ids: readonly string[]): Promise<BinaryFile[]> {
  if (ids.length === 0) return [];
  let found: BinaryFile[];
  if (isNativeHost()) {
    found = await invoke<BinaryFile[]>("load_files", { ids });
  } else {
    found = (await getMany<BinaryFile | undefined>([...ids], pictures())).filter((f): f is BinaryFile => !!f);
  }
  for (const file of found) knownFor(canvasId).add(file.id);
  return found;
}

// Browser mode: pictures no drawing uses any more go. (The host does this
// itself.) `released` are the ids a drawing let go of; `stillUsed` tells
// whether another drawing uses one.
export async function dropReleasedFiles(released: readonly string[], stillUsed: (id: string) => boolean): Promise<void> {
  for (const id of released) {
    if (stillUsed(id)) continue;
    await del(id, pictures());
    for (const set of known.values()) set.delete(id);
  }
}

// For tests: forget which pictures are known to be stored.
export function forgetKnownFiles(): void {
  known.clear();
}
