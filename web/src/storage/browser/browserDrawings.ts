// Browser mode's drawings, in IndexedDB (through the same wrapper as the
// pictures): each drawing is two records, "d:<id>" with its content and
// "s:<id>" with what the lists and search read (its title, times, words and
// picture ids), so a list reads no content and a save writes one drawing.
// The elements of a large drawing are kept apart, PART_ELEMENTS to a record
// under ["e", <id>, <part>], each put in a step of its own: the browser
// copies a value into storage in the task that puts it, and 10,000 elements
// in one value held the page for 50-90 ms at every save.
// Drawings kept in local storage by earlier releases are moved over once;
// the old key goes only after every drawing is read back from here.

import { createStore, get, promisifyRequest } from "idb-keyval";
import { CANVASES_KEY, PART_ELEMENTS } from "../../constants";
import { usedFileIds } from "../fileIds";
import { type Canvas, isPlainObject, normalizeCanvas } from "../canvas";
import { reportFailure } from "../../ui/notices";
import { t } from "../../i18n/catalogue";

export interface Summary {
  id: string;
  title: string;
  description?: string | null;
  createdAt: string;
  updatedAt: string;
  deletedAt?: string | null;
  pinned?: boolean;
  folderId?: string | null;
  trashedWith?: string | null;
  // The drawing's words (see drawingWords) and the pictures it uses.
  words: string;
  fileIds: string[];
}

// What `change` writes: drawings to store whole, and ids to remove; and,
// for `changeWithFolders`, folders to store whole and folder ids to remove.
export interface Changes<T> {
  put?: Canvas[];
  remove?: string[];
  putFolders?: FolderEntry[];
  removeFolders?: string[];
  answer: T;
}

// A folder as browser mode keeps it, under "f:<id>".
export interface FolderEntry {
  id: string;
  name: string;
  parentId: string | null;
  createdAt: string;
  updatedAt: string;
  deletedAt?: string | null;
  // The folder whose trashing took this one along.
  trashedWith?: string | null;
}

let database: ReturnType<typeof createStore> | null = null;
function drawings() {
  database ??= createStore("skevo-drawings", "drawings");
  return database;
}

// Why this browser's storage refuses writes (a private window that keeps
// nothing, a full disk, a policy), or null when a write goes through.
export async function writesRefused(): Promise<string | null> {
  try {
    await drawings()("readwrite", (store) => {
      store.put(1, "probe");
      store.delete("probe");
      return promisifyRequest(store.transaction);
    });
    return null;
  } catch (error) {
    return error instanceof Error ? error.message || error.name : String(error);
  }
}

const contentKey = (id: string) => `d:${id}`;
const partKey = (id: string, part: number) => ["e", id, part];
// Parts `from` on of a drawing's elements.
const partsFrom = (id: string, from: number) => IDBKeyRange.bound(partKey(id, from), partKey(id, Infinity));
const summaryKey = (id: string) => `s:${id}`;
const folderKey = (id: string) => `f:${id}`;
// Every key that starts with `prefix`: ids never hold U+FFFF.
const startingWith = (prefix: string) => IDBKeyRange.bound(prefix, `${prefix}\uffff`);

// The words of a drawing that search looks at: text (bound text included)
// and frame names of elements not deleted, in order (the store's rule; its
// cases are shared: store/fixtures/rules/words.json).
export function drawingWords(elements: unknown[]): string {
  const words: string[] = [];
  for (const element of elements) {
    if (!isPlainObject(element) || element.isDeleted === true) continue;
    const word = element.type === "text" ? element.text : element.type === "frame" || element.type === "magicframe" ? element.name : null;
    if (typeof word === "string" && word !== "") words.push(word);
  }
  return words.join(" ");
}

function summaryOf(canvas: Canvas): Summary {
  const { elements, appState: _appState, hasPreview: _preview, ...fields } = canvas;
  return { ...fields, words: drawingWords(elements), fileIds: usedFileIds(elements) };
}

export async function readSummaries(): Promise<Summary[]> {
  await moved();
  return drawings()("readonly", (store) => promisifyRequest(store.getAll(startingWith("s:")) as IDBRequest<Summary[]>));
}

// A drawing as stored: its elements in the record, or in `parts` records.
type StoredCanvas = Omit<Canvas, "elements"> & { elements?: unknown[]; parts?: number };

// Asks for a drawing's record and its parts at once; `whole` joins them once
// both are in (they answer in order).
function readStored(store: IDBObjectStore, id: string): { last: IDBRequest; whole: () => Canvas | undefined } {
  const record = store.get(contentKey(id)) as IDBRequest<StoredCanvas | undefined>;
  const parts = store.getAll(partsFrom(id, 0)) as IDBRequest<unknown[][]>;
  return { last: parts, whole: () => joined(record.result, parts.result) };
}

function joined(record: StoredCanvas | undefined, parts: unknown[][]): Canvas | undefined {
  if (!record) return undefined;
  const { parts: count, ...canvas } = record;
  if (count === undefined) return canvas as Canvas;
  return { ...canvas, elements: parts.slice(0, count).flat() } as Canvas;
}

export async function readDrawing(id: string): Promise<Canvas | null> {
  await moved();
  return drawings()("readonly", async (store) => {
    const { last, whole } = readStored(store, id);
    await promisifyRequest(last);
    return whole() ?? null;
  });
}

export async function readFolders(): Promise<FolderEntry[]> {
  await moved();
  return drawings()("readonly", (store) => promisifyRequest(store.getAll(startingWith("f:")) as IDBRequest<FolderEntry[]>));
}

export async function readDrawings(): Promise<Canvas[]> {
  await moved();
  return drawings()("readonly", async (store) => {
    const records = store.getAll(startingWith("d:")) as IDBRequest<StoredCanvas[]>;
    const everyPart = IDBKeyRange.bound(["e"], ["e", []]);
    const partKeys = store.getAllKeys(everyPart);
    const parts = store.getAll(everyPart) as IDBRequest<unknown[][]>;
    await promisifyRequest(parts);
    const byDrawing = new Map<string, unknown[][]>();
    partKeys.result.forEach((key, i) => {
      const id = (key as [string, string, number])[1];
      const list = byDrawing.get(id) ?? [];
      list.push(parts.result[i]);
      byDrawing.set(id, list);
    });
    return records.result.map((record) => joined(record, byDrawing.get(record.id) ?? [])!);
  });
}

// Stores new content of a drawing reading only its summary, in one
// transaction: the content stored before (the whole scene) is neither read
// nor copied. Answers the drawing as stored and the pictures it used
// before, or null when the drawing has no summary.
export async function replaceDrawingContent(
  id: string, elements: unknown[], appState: Record<string, unknown>,
): Promise<{ canvas: Canvas; before: string[] } | null> {
  await moved();
  return readThenWrite((store) => {
    const request = store.get(summaryKey(id)) as IDBRequest<Summary | undefined>;
    const then = () => {
      if (!request.result) return null;
      const { words: _words, fileIds: before, ...fields } = request.result;
      const canvas: Canvas = { ...fields, elements, appState, updatedAt: new Date().toISOString() };
      putDrawing(store, canvas);
      return { canvas, before };
    };
    return { last: request, then };
  });
}

// Reads the drawings `ids` (undefined where there is none) in one read-write
// transaction and writes what `apply` answers in the same one: all of it or,
// if `apply` throws or the store refuses a write, none of it.
export async function change<T>(ids: string[], apply: (found: (Canvas | undefined)[]) => Changes<T>): Promise<T> {
  await moved();
  return write(ids, (found) => apply(found), false);
}

// As `change`, with every folder read in the same transaction too.
export async function changeWithFolders<T>(
  ids: string[], apply: (found: (Canvas | undefined)[], folders: FolderEntry[]) => Changes<T>,
): Promise<T> {
  await moved();
  return write(ids, apply, true);
}

function write<T>(
  ids: string[], apply: (found: (Canvas | undefined)[], folders: FolderEntry[]) => Changes<T>, withFolders: boolean,
): Promise<T> {
  return readThenWrite((store) => {
    const folderRequest = withFolders ? (store.getAll(startingWith("f:")) as IDBRequest<FolderEntry[]>) : null;
    const requests = ids.map((id) => readStored(store, id));
    const then = () => {
      const changes = apply(requests.map((request) => request.whole()), folderRequest?.result ?? []);
      for (const canvas of changes.put ?? []) putDrawing(store, canvas);
      for (const id of changes.remove ?? []) {
        store.delete(contentKey(id));
        store.delete(summaryKey(id));
        store.delete(partsFrom(id, 0));
      }
      for (const folder of changes.putFolders ?? []) store.put(folder, folderKey(folder.id));
      for (const id of changes.removeFolders ?? []) store.delete(folderKey(id));
      return changes.answer;
    };
    return { last: requests.length > 0 ? requests[requests.length - 1].last : folderRequest, then };
  });
}

// A drawing and its summary. The parts of a large drawing's elements are
// put one after the other, each once the one before is stored, so that each
// copy runs in a step of its own; the transaction ends after the last.
function putDrawing(store: IDBObjectStore, canvas: Canvas): void {
  const { id, elements } = canvas;
  store.put(summaryOf(canvas), summaryKey(id));
  if (elements.length <= PART_ELEMENTS) {
    store.put(canvas, contentKey(id));
    store.delete(partsFrom(id, 0));
    return;
  }
  const { elements: _elements, ...fields } = canvas;
  const count = Math.ceil(elements.length / PART_ELEMENTS);
  store.put({ ...fields, parts: count } satisfies StoredCanvas, contentKey(id));
  store.delete(partsFrom(id, count));
  const putPart = (part: number) => {
    const request = store.put(elements.slice(part * PART_ELEMENTS, (part + 1) * PART_ELEMENTS), partKey(id, part));
    if (part + 1 < count) request.onsuccess = () => failsTheWrite(store.transaction, () => putPart(part + 1));
  };
  putPart(0);
}

// Why a transaction's write was given up, for the promise that waits on it:
// a step run from a request's callback is outside the one that began it.
const failures = new WeakMap<IDBTransaction, unknown>();

function failsTheWrite(transaction: IDBTransaction, step: () => void): void {
  try {
    step();
  } catch (error) {
    failures.set(transaction, error);
    transaction.abort();
  }
}

// One read-write transaction: `read` asks for what it reads and answers the
// step to run once the last of those reads is in (they answer in order).
// What the step answers is the transaction's answer once all is stored; if
// the step throws, or the browser refuses a write, nothing is.
function readThenWrite<T>(read: (store: IDBObjectStore) => { last: IDBRequest | null; then: () => T }): Promise<T> {
  return drawings()("readwrite", (store) => new Promise<T>((resolve, reject) => {
    const transaction = store.transaction;
    let answer: T;
    transaction.oncomplete = () => resolve(answer);
    transaction.onabort = () =>
      reject(failures.get(transaction) ?? transaction.error ?? new Error("The browser refused to store the drawings"));
    const { last, then } = read(store);
    const run = () => failsTheWrite(transaction, () => (answer = then()));
    if (!last) run();
    else last.onsuccess = run;
  }));
}

// The move from local storage, once per page. A move that fails is shown;
// the page goes on with what is here.
let moving: Promise<void> | null = null;

function moved(): Promise<void> {
  moving ??= moveFromLocalStorage().catch((error: unknown) =>
    reportFailure(t("drawings.moveToBrowserFailed"), error),
  );
  return moving;
}

// The drawings of the old key; entries without an id cannot be opened and
// are left out.
function readOld(): Canvas[] {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(CANVASES_KEY) ?? "[]");
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((entry) => isPlainObject(entry) && typeof entry.id === "string").map(normalizeCanvas);
  } catch (error) {
    console.error("Failed to parse the drawings kept in local storage:", error);
    return [];
  }
}

// Copies each drawing of the old key that is not here in the same or a newer
// state, reads every one back, and only then removes the key. A move that
// fails leaves the key, and the next start tries again.
async function moveFromLocalStorage(): Promise<void> {
  if (window.localStorage.getItem(CANVASES_KEY) === null) return;
  const old = readOld();
  if (old.length > 0) {
    await write(old.map((canvas) => canvas.id), (found) => ({
      put: old.filter((canvas, i) => !found[i] || found[i]!.updatedAt < canvas.updatedAt),
      answer: undefined,
    }), false);
    const back = await Promise.all(old.map((canvas) => get<Canvas>(contentKey(canvas.id), drawings())));
    const missing = old.filter((canvas, i) => !back[i] || back[i]!.updatedAt < canvas.updatedAt);
    if (missing.length > 0) throw new Error(`${missing.length} drawings could not be read back after the move`);
  }
  // An old key that cannot be read at all is kept: it is not ours to lose.
  if (old.length > 0 || isEmptyList(window.localStorage.getItem(CANVASES_KEY))) window.localStorage.removeItem(CANVASES_KEY);
}

function isEmptyList(text: string | null): boolean {
  try {
    const parsed: unknown = JSON.parse(text ?? "");
    return Array.isArray(parsed) && parsed.length === 0;
  } catch {
    return false;
  }
}

// For tests: the next read looks at local storage again, as a new page would.
export function forgetTheMove(): void {
  moving = null;
}

// For tests: an empty store, and the move looked at again.
export async function resetBrowserDrawings(): Promise<void> {
  forgetTheMove();
  await drawings()("readwrite", (store) => promisifyRequest(store.clear()));
}
