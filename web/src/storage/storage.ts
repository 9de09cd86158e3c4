// The only front-end module that reads or writes drawings. Native mode: one
// host command per operation. Browser mode: IndexedDB (./browserDrawings),
// trashed drawings included (with `deletedAt`); their versions are in
// ./versions.

import { invoke, isNativeHost, jsonInSlices } from "../native/bridge";
import { type BinaryFiles, dropReleasedFiles, storeUsedFiles, usedFileIds } from "./files";
import { MARKERS_KEY, TRASH_KEEPS_MS } from "../constants";
import { reportFailure } from "../ui/notices";
import { copyPreview, dropPreview } from "./previews";
import { dropVersions, keepVersionWhileEditing, versionFileIds } from "./versions";
import { type Canvas, isPlainObject, normalizeCanvas, normalizeSummary, sanitizeAppState } from "./canvas";
import { type Summary, change, readDrawing, readDrawings, readSummaries } from "./browserDrawings";
import { searchSnippet } from "./snippet";

export { type Canvas, isPlainObject, normalizeCanvas, sanitizeAppState } from "./canvas";

type RawRecord = Record<string, unknown>;

export function newBrowserCanvasId(): string {
  return `c_${Date.now()}_${Math.random().toString(36).substring(2, 9)}`;
}

export async function listCanvases(): Promise<Canvas[]> {
  if (isNativeHost()) {
    const records = await invoke<RawRecord[]>("list_canvases");
    return records.map(normalizeCanvas);
  }
  return (await readDrawings()).filter((canvas) => !canvas.deletedAt).sort(byCreation);
}

// A summary as the lists show it: the content left out, as the host's are.
const listed = ({ words: _words, fileIds: _files, ...fields }: Summary): Canvas => ({ ...fields, elements: [], appState: {} });

// Oldest first, as they were made.
const byCreation = (a: { id: string; createdAt: string }, b: { id: string; createdAt: string }) =>
  a.createdAt.localeCompare(b.createdAt) || a.id.localeCompare(b.id);

async function liveSummaries(): Promise<Summary[]> {
  return (await readSummaries()).filter((summary) => !summary.deletedAt).sort(byCreation);
}

// The list for views that show only titles and times. In native mode the
// host leaves out the elements and view state (`elements` reads as [] and
// `appState` as {}); a host without that command answers the full list.
export async function listCanvasSummaries(): Promise<Canvas[]> {
  if (isNativeHost()) {
    try {
      const records = await invoke<RawRecord[]>("list_canvas_summaries");
      return records.map(normalizeSummary);
    } catch (error) {
      // A host without the command answers it as unknown: the full list serves.
      const text = error instanceof Error ? error.message : error;
      if (text === "Command list_canvas_summaries not found") return listCanvases();
      throw error;
    }
  }
  return (await liveSummaries()).map(listed);
}

export async function createCanvas(title: string): Promise<Canvas> {
  if (isNativeHost()) return normalizeCanvas(await invoke<RawRecord>("create_canvas", { title }));
  const now = new Date().toISOString();
  const canvas: Canvas = {
    id: newBrowserCanvasId(),
    title,
    description: "",
    createdAt: now,
    updatedAt: now,
    elements: [],
    appState: {},
  };
  await change([], () => ({ put: [canvas], answer: undefined }));
  return canvas;
}

// Removes a drawing at once, trashed or not, with its versions.
export async function deleteCanvas(id: string): Promise<void> {
  if (isNativeHost()) {
    await invoke("delete_canvas", { id });
    return;
  }
  await removeForGood([id]);
}

async function removeForGood(ids: string[]): Promise<void> {
  if (ids.length === 0) return;
  const gone = await change(ids, (found) => ({ remove: ids, answer: found.filter((c): c is Canvas => !!c) }));
  writeMarkers(ids);
  for (const id of ids) await dropPreview(id);
  for (const canvas of gone) await dropVersions(canvas.id);
  // Their pictures go with them, unless another drawing or a version uses them.
  const released = [...new Set(gone.flatMap((canvas) => usedFileIds(canvas.elements)))];
  await dropUnused(released);
}

// What is left of a drawing deleted for good: its id and when.
function writeMarkers(ids: string[]): void {
  if (ids.length === 0) return;
  let markers: Record<string, string> = {};
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(MARKERS_KEY) ?? "{}");
    if (isPlainObject(parsed)) markers = parsed as Record<string, string>;
  } catch {
    // a damaged record starts again
  }
  const now = new Date().toISOString();
  for (const id of ids) markers[id] = now;
  window.localStorage.setItem(MARKERS_KEY, JSON.stringify(markers));
}

export async function setCanvasPinned(id: string, pinned: boolean): Promise<void> {
  if (isNativeHost()) {
    await invoke("set_canvas_pinned", { id, pinned });
    return;
  }
  await changeOne(id, (canvas) => {
    if (pinned) canvas.pinned = true;
    else delete canvas.pinned;
  });
}

// Changes one stored drawing in place, or fails with the host's text when
// there is none.
function changeOne(id: string, edit: (canvas: Canvas) => void): Promise<Canvas> {
  return change([id], ([canvas]) => {
    if (!canvas) throw new Error(noDrawing(id));
    edit(canvas);
    return { put: [canvas], answer: canvas };
  });
}

// A new drawing "<title> (copy)" with the same content; its pictures are
// shared with the original, stored once.
export async function duplicateCanvas(id: string): Promise<Canvas> {
  if (isNativeHost()) return normalizeCanvas(await invoke<RawRecord>("duplicate_canvas", { id }));
  const copy = await change([id], ([original]) => {
    if (!original) throw new Error(noDrawing(id));
    const now = new Date().toISOString();
    const { pinned: _pinned, ...rest } = original;
    const made: Canvas = { ...rest, id: newBrowserCanvasId(), title: `${original.title} (copy)`, createdAt: now, updatedAt: now, deletedAt: null };
    return { put: [made], answer: made };
  });
  await copyPreview(id, copy.id);
  return copy;
}

export async function trashCanvas(id: string): Promise<void> {
  if (isNativeHost()) {
    await invoke("trash_canvas", { id });
    return;
  }
  await changeOne(id, (canvas) => {
    canvas.deletedAt ??= new Date().toISOString();
  });
}

export async function restoreCanvas(id: string): Promise<void> {
  if (isNativeHost()) {
    await invoke("restore_canvas", { id });
    return;
  }
  await changeOne(id, (canvas) => {
    canvas.deletedAt = null;
  });
}

// Trashed drawings, the most recently trashed first, without their content.
export async function listTrashedCanvases(): Promise<Canvas[]> {
  if (isNativeHost()) return (await invoke<RawRecord[]>("list_trashed_canvases")).map(normalizeCanvas);
  return (await readSummaries())
    .filter((summary) => summary.deletedAt)
    .sort((a, b) => String(b.deletedAt).localeCompare(String(a.deletedAt)))
    .map(listed);
}

// Answers how many drawings went for good.
export async function emptyTrash(): Promise<number> {
  if (isNativeHost()) return invoke<number>("empty_trash");
  const ids = (await readSummaries()).filter((summary) => summary.deletedAt).map((summary) => summary.id);
  await removeForGood(ids);
  return ids.length;
}

// Browser mode, at start: what was trashed more than thirty days before `now`
// goes for good. (The host does this itself when it starts.)
export async function purgeOldTrash(now: number = Date.now()): Promise<number> {
  if (isNativeHost()) return 0;
  const ids = (await readSummaries())
    .filter((summary) => summary.deletedAt && now - Date.parse(summary.deletedAt) > TRASH_KEEPS_MS)
    .map((summary) => summary.id);
  await removeForGood(ids);
  return ids.length;
}

export async function loadCanvas(id: string): Promise<Canvas | null> {
  if (isNativeHost()) {
    // The host reads beside its writes: what this page is still writing of
    // the drawing lands first, so the read sees it.
    await writesDone(id);
    const record = await invoke<RawRecord | null>("load_canvas", { id });
    return record ? normalizeCanvas(record) : null;
  }
  return readDrawing(id);
}

// The writes of each drawing, one after another: a write starts only once
// the one before it has been stored, so an older scene (slower to write)
// can never land after a newer one.
const writes = new Map<string, Promise<void>>();

function inTurn(id: string, write: () => Promise<void>): Promise<void> {
  const previous = writes.get(id) ?? Promise.resolve();
  const mine = previous.catch(() => undefined).then(write);
  writes.set(id, mine);
  const done = () => {
    if (writes.get(id) === mine) writes.delete(id);
  };
  mine.then(done, done);
  return mine;
}

// Answers once every write of the drawing asked for so far is stored.
export async function writesDone(id: string): Promise<void> {
  await (writes.get(id) ?? Promise.resolve()).catch(() => undefined);
}

// Stores the pictures the elements use (those not stored yet), then the
// drawing. Resolves when both are stored.
export function saveCanvas(id: string, elements: unknown[], appState: unknown, files?: BinaryFiles): Promise<void> {
  const sanitized = sanitizeAppState(appState);
  return inTurn(id, async () => {
    // A picture that cannot be stored never holds the drawing back: the
    // elements are written all the same, and the failure is answered after.
    let pictureFailure: unknown = null;
    await storeUsedFiles(id, elements, files).catch((error: unknown) => (pictureFailure = error ?? new Error("failed")));
    await writeCanvas(id, elements, sanitized);
    if (pictureFailure !== null) throw pictureFailure;
  });
}

async function writeCanvas(id: string, elements: unknown[], sanitized: Record<string, unknown>): Promise<void> {
  if (isNativeHost()) {
    await invoke("save_canvas", await jsonInSlices({ id, appState: sanitized }, "elements", elements));
    return;
  }
  const { canvas, before } = await replaceContent(id, elements, sanitized);
  void dropPreview(id).catch(() => undefined);
  // The version is made beside the save; the save does not wait for it.
  keepVersionWhileEditing(canvas).catch((error: unknown) => reportFailure("Failed to keep a version of the drawing", error));
  await dropReleased(before, elements);
}

// Stores new content of a drawing; answers it and the pictures it used before.
async function replaceContent(id: string, elements: unknown[], appState: Record<string, unknown>) {
  let before: string[] = [];
  const canvas = await changeOne(id, (stored) => {
    before = usedFileIds(stored.elements);
    stored.elements = elements;
    stored.appState = appState;
    stored.updatedAt = new Date().toISOString();
  });
  return { canvas, before };
}

// The pictures a drawing let go of go, unless a drawing or a version uses them.
async function dropReleased(before: string[], elements: unknown[]): Promise<void> {
  const now = new Set(usedFileIds(elements));
  await dropUnused(before.filter((f) => !now.has(f)));
}

async function dropUnused(released: string[]): Promise<void> {
  if (released.length === 0) return;
  const kept = await versionFileIds();
  const used = new Set((await readSummaries()).flatMap((summary) => summary.fileIds));
  await dropReleasedFiles(released, (f) => kept.has(f) || used.has(f));
}

// Browser mode: the stored drawing, trashed or not, with its content.
export function storedCanvas(id: string): Promise<Canvas | null> {
  return readDrawing(id);
}

// Browser mode: replaces the content of a stored drawing (a restored version).
export async function replaceStoredContent(id: string, elements: unknown[], appState: Record<string, unknown>): Promise<void> {
  const { before } = await replaceContent(id, elements, sanitizeAppState(appState));
  await dropPreview(id);
  await dropReleased(before, elements);
}

// A save or rename that would store nothing fails with the host's text.
export const noDrawing = (id: string) => `no drawing with id ${id}`;

export async function updateCanvasTitle(id: string, title: string): Promise<void> {
  if (isNativeHost()) {
    await invoke("update_canvas_title", { id, title });
    return;
  }
  await changeOne(id, (canvas) => {
    canvas.title = title;
    canvas.updatedAt = new Date().toISOString();
  });
}

// A drawing found by its words: `snippet` is a short run of its text with
// each match between "\u0002" and "\u0003".
export interface SearchHit {
  id: string;
  snippet: string;
}

const folded = (text: string) => text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

// Whether a word of `text` starts with `word` (both folded), as the host's
// index matches what is typed.
const startsAWord = (text: string, word: string) =>
  new RegExp(`(^|[^\\p{L}\\p{N}])${word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`, "u").test(text);

// Drawings (not trashed) whose title or text holds every word typed, best
// first: title matches, then by how recently they changed. Characters that
// mean something to a search engine are plain text here.
export async function searchCanvases(query: string): Promise<SearchHit[]> {
  if (isNativeHost()) {
    const records = await invoke<RawRecord[]>("search_canvases", { query });
    return records.map((r) => ({ id: String(r.id), snippet: String(r.snippet ?? "") }));
  }
  // The words as the index splits them: runs of letters and digits.
  const words = folded(query).split(/[^\p{L}\p{N}]+/u).filter(Boolean);
  if (words.length === 0) return [];
  const hits: { id: string; snippet: string; inTitle: number; updatedAt: string }[] = [];
  for (const canvas of await liveSummaries()) {
    const title = String(canvas.title ?? "");
    const body = canvas.words;
    const all = folded(`${title} ${body}`);
    if (!words.every((w) => startsAWord(all, w))) continue;
    const inTitle = words.filter((w) => startsAWord(folded(title), w)).length;
    hits.push({ id: canvas.id, snippet: searchSnippet(body, query) || searchSnippet(title, query), inTitle, updatedAt: canvas.updatedAt });
  }
  hits.sort((a, b) => b.inTitle - a.inTitle || b.updatedAt.localeCompare(a.updatedAt));
  return hits.map(({ id, snippet }) => ({ id, snippet }));
}
