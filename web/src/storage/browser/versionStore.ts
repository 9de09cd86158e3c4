// Browser mode's versions as stored: one IndexedDB record per drawing holding
// its versions, changed one after another.

import { createStore, del, entries, get, set } from "idb-keyval";
import { usedFileIds } from "../fileIds";
import type { VersionSummary } from "../backendTypes";

export interface StoredVersion extends VersionSummary {
  createdMs: number;
  content: string; // JSON of { elements, appState }
}

let database: ReturnType<typeof createStore> | null = null;
function versionsStore() {
  database ??= createStore("skevo-versions", "versions");
  return database;
}

// The changes to one drawing's record, one after another, so that two never
// read the same list and the second write drops the first one's version.
const queues = new Map<string, Promise<unknown>>();
export function inOrder<T>(canvasId: string, change: () => Promise<T>): Promise<T> {
  const mine = (queues.get(canvasId) ?? Promise.resolve()).catch(() => undefined).then(change);
  queues.set(canvasId, mine);
  const done = () => {
    if (queues.get(canvasId) === mine) queues.delete(canvasId);
  };
  mine.then(done, done);
  return mine;
}

export const readVersions = async (canvasId: string) => (await get<StoredVersion[]>(canvasId, versionsStore())) ?? [];

export const writeVersions = (canvasId: string, versions: StoredVersion[]) => set(canvasId, versions, versionsStore());

export function dropVersions(canvasId: string): Promise<void> {
  return inOrder(canvasId, () => del(canvasId, versionsStore()));
}

// The pictures kept versions use.
export async function versionFileIds(): Promise<Set<string>> {
  const ids = new Set<string>();
  for (const [, versions] of await entries<string, StoredVersion[]>(versionsStore())) {
    for (const version of versions) {
      const { elements } = JSON.parse(version.content) as { elements: unknown[] };
      for (const id of usedFileIds(elements)) ids.add(id);
    }
  }
  return ids;
}
