// Browser mode's previews, in IndexedDB; dropped when a drawing's content
// changes or it goes, copied with a duplicate.

import { createStore as createIdbStore, del, get, getMany, set } from "idb-keyval";

let database: ReturnType<typeof createIdbStore> | null = null;
function previewsStore() {
  database ??= createIdbStore("skevo-previews", "previews");
  return database;
}

export async function loadPreviews(ids: string[]): Promise<Map<string, string>> {
  if (ids.length === 0) return new Map();
  const images = await getMany<string | undefined>(ids, previewsStore());
  return new Map(ids.flatMap((id, i) => (images[i] ? [[id, images[i]!] as [string, string]] : [])));
}

export async function savePreview(id: string, image: string): Promise<void> {
  await set(id, image, previewsStore());
}

export function dropPreview(id: string): Promise<void> {
  return del(id, previewsStore());
}

export async function copyPreview(from: string, to: string): Promise<void> {
  const image = await get<string>(from, previewsStore());
  if (image) await set(to, image, previewsStore());
}
