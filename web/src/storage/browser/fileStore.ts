// Browser mode's pictures, in IndexedDB (local storage cannot hold them).

import { createStore, del, getMany, setMany } from "idb-keyval";
import type { BinaryFile } from "../fileIds";
import { forgetFile } from "../knownFiles";

let database: ReturnType<typeof createStore> | null = null;
function pictures() {
  database ??= createStore("skevo-files", "files");
  return database;
}

export async function missingFiles(ids: string[]): Promise<string[]> {
  const found = await getMany<BinaryFile | undefined>(ids, pictures());
  return ids.filter((_, i) => found[i] === undefined);
}

export async function saveFiles(files: BinaryFile[]): Promise<void> {
  await setMany(files.map((file) => [file.id, file] as [string, BinaryFile]), pictures());
}

export async function loadFiles(ids: string[]): Promise<BinaryFile[]> {
  return (await getMany<BinaryFile | undefined>(ids, pictures())).filter((f): f is BinaryFile => !!f);
}

// Pictures no drawing uses any more go. `released` are the ids a drawing let
// go of; `stillUsed` tells whether another drawing (or a version) uses one.
export async function dropReleasedFiles(released: readonly string[], stillUsed: (id: string) => boolean): Promise<void> {
  for (const id of released) {
    if (stillUsed(id)) continue;
    await del(id, pictures());
    forgetFile(id);
  }
}
