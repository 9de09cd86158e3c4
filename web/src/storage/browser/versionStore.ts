// Browser mode's versions as stored: for each drawing, one IndexedDB record
// listing its versions (under the drawing's id), and one record for each
// version's content (under [the drawing's id, the version's id]), so that
// keeping a version reads and writes that version's content alone. Earlier
// releases kept every content in the list: such a list is split the first
// time it is read. The changes to one drawing's versions run one after
// another.

import { createStore, get, promisifyRequest } from "idb-keyval";
import { usedFileIds } from "../fileIds";
import type { VersionSummary } from "../backendTypes";

export interface StoredVersion extends VersionSummary {
  createdMs: number;
  fileIds: string[]; // the pictures it shows
}

// A version as earlier releases listed it.
interface EarlierVersion extends VersionSummary {
  createdMs: number;
  content: string; // JSON of { elements, appState }
}

let database: ReturnType<typeof createStore> | null = null;
function versionsStore() {
  database ??= createStore("skevo-versions", "versions");
  return database;
}

const contentKey = (canvasId: string, versionId: number) => [canvasId, versionId];
// Every content of one drawing; and every list (a drawing's id is a string,
// which sorts before any array).
const contentsOf = (canvasId: string) => IDBKeyRange.bound([canvasId, -Infinity], [canvasId, Infinity]);
const everyList = () => IDBKeyRange.bound("", [], false, true);

const isEarlier = (version: StoredVersion | EarlierVersion): version is EarlierVersion => "content" in version;

function filesOf(content: string): string[] {
  const { elements } = JSON.parse(content) as { elements: unknown[] };
  return usedFileIds(elements);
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

// The drawing's versions, without their contents. A list of the earlier
// form is split in the same transaction that reads it: all of it or none.
export function readVersions(canvasId: string): Promise<StoredVersion[]> {
  return versionsStore()("readwrite", (store) => new Promise<StoredVersion[]>((resolve, reject) => {
    let versions: StoredVersion[] = [];
    const request = store.get(canvasId) as IDBRequest<(StoredVersion | EarlierVersion)[] | undefined>;
    request.onsuccess = () => {
      const stored = request.result ?? [];
      versions = stored.map((version) => {
        if (!isEarlier(version)) return version;
        const { content, ...listed } = version;
        store.put(content, contentKey(canvasId, version.versionId));
        return { ...listed, fileIds: filesOf(content) };
      });
      if (stored.some(isEarlier)) store.put(versions, canvasId);
    };
    store.transaction.oncomplete = () => resolve(versions);
    store.transaction.onerror = () => reject(store.transaction.error);
    store.transaction.onabort = () => reject(store.transaction.error);
  }));
}

export async function readContent(canvasId: string, versionId: number): Promise<string | undefined> {
  return get<string>(contentKey(canvasId, versionId), versionsStore());
}

// Writes the drawing's list, the content of the version it adds (if any)
// and drops the contents of the versions it no longer lists, in one
// transaction.
export function writeVersions(
  canvasId: string, versions: StoredVersion[], added: { versionId: number; content: string } | null, dropped: number[],
): Promise<void> {
  return versionsStore()("readwrite", (store) => {
    store.put(versions, canvasId);
    if (added) store.put(added.content, contentKey(canvasId, added.versionId));
    for (const versionId of dropped) store.delete(contentKey(canvasId, versionId));
    return promisifyRequest(store.transaction);
  });
}

export function dropVersions(canvasId: string): Promise<void> {
  return inOrder(canvasId, () =>
    versionsStore()("readwrite", (store) => {
      store.delete(canvasId);
      store.delete(contentsOf(canvasId));
      return promisifyRequest(store.transaction);
    }),
  );
}

// The pictures kept versions use.
export async function versionFileIds(): Promise<Set<string>> {
  const lists = await versionsStore()("readonly", (store) =>
    promisifyRequest(store.getAll(everyList()) as IDBRequest<(StoredVersion | EarlierVersion)[][]>),
  );
  const ids = new Set<string>();
  for (const versions of lists) {
    for (const version of versions) {
      for (const id of isEarlier(version) ? filesOf(version.content) : version.fileIds) ids.add(id);
    }
  }
  return ids;
}
