// The only front-end module that reads or writes drawings, through the
// storage backend of the page's host (./backend): the desktop host's store,
// or IndexedDB in a plain browser.

import { backend } from "./backend";
import type { Canvas } from "./canvas";
import { type BinaryFiles, storeUsedFiles } from "./files";
import { noDrawing, sanitizeAppState } from "./canvas";
import { whenIdle } from "./idle";
import { keepVersion } from "./versions";

export { type Canvas, isPlainObject, noDrawing, normalizeCanvas, sanitizeAppState } from "./canvas";
export type { SearchHit } from "./backend";

export const listCanvases = (): Promise<Canvas[]> => backend().listCanvases();

// The list for views that show only titles and times: `elements` reads as
// [] and `appState` as {}.
export const listCanvasSummaries = (): Promise<Canvas[]> => backend().listCanvasSummaries();

export const createCanvas = (title: string, folderId: string | null = null): Promise<Canvas> =>
  backend().createCanvas(title, folderId);

// Removes a drawing at once, trashed or not, with its versions.
export const deleteCanvas = (id: string): Promise<void> => backend().deleteCanvas(id);

export const setCanvasPinned = (id: string, pinned: boolean): Promise<void> => backend().setCanvasPinned(id, pinned);

// A new drawing "<title> (copy)" with the same content and pictures.
export const duplicateCanvas = (id: string): Promise<Canvas> => backend().duplicateCanvas(id);

export const trashCanvas = (id: string): Promise<void> => backend().trashCanvas(id);

export const restoreCanvas = (id: string): Promise<void> => backend().restoreCanvas(id);

// Trashed drawings, the most recently trashed first, without their content.
export const listTrashedCanvases = (): Promise<Canvas[]> => backend().listTrashedCanvases();

// Answers how many drawings went for good.
export const emptyTrash = (): Promise<number> => backend().emptyTrash();

// At start: what was trashed more than thirty days before `now` goes for
// good. (The desktop host does this itself when it starts.)
export const purgeOldTrash = (now: number = Date.now()): Promise<number> => backend().purgeOldTrash(now);

export const updateCanvasTitle = (id: string, title: string): Promise<void> => backend().updateCanvasTitle(id, title);

// Drawings (not trashed) whose title or text holds every word typed, best
// first, each with a snippet of its text around the match.
export const searchCanvases = (query: string) => backend().searchCanvases(query);

// What this page is still writing of the drawing lands first, so the read
// sees it.
export async function loadCanvas(id: string): Promise<Canvas | null> {
  await writesDone(id);
  return backend().loadCanvas(id);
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

// Keeps the version "as it was when you opened it" once the page is idle
// (the drawing's first render comes first). A write of the drawing waits for
// it, so that the version is the drawing as it was opened. A drawing gone
// meanwhile (deleted here or on another device) has nothing to keep.
export function keepOpenedVersion(id: string): Promise<void> {
  return inTurn(id, async () => {
    await whenIdle();
    try {
      await keepVersion(id, "opened");
    } catch (error) {
      if (!(error instanceof Error && error.message === noDrawing(id))) throw error;
    }
  });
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
    await backend().writeCanvas(id, elements, sanitized);
    if (pictureFailure !== null) throw pictureFailure;
  });
}
