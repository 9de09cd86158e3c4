// Changes of browser mode's stored drawings that reach beyond the drawing's
// own records: pictures let go of, previews and versions of drawings that go.

import { MARKERS_KEY } from "../../constants";
import { type Canvas, isPlainObject, noDrawing, sanitizeAppState } from "../canvas";
import { usedFileIds } from "../fileIds";
import { change, readDrawing, readSummaries, replaceDrawingContent } from "./browserDrawings";
import { dropReleasedFiles } from "./fileStore";
import { dropPreview } from "./previewStore";
import { dropVersions, readVersions, versionFileIds } from "./versionStore";

// Changes one stored drawing in place, or fails with the host's text when
// there is none.
export function changeOne(id: string, edit: (canvas: Canvas) => void): Promise<Canvas> {
  return change([id], ([canvas]) => {
    if (!canvas) throw new Error(noDrawing(id));
    edit(canvas);
    return { put: [canvas], answer: canvas };
  });
}

// The stored drawing, trashed or not, or the host's text when there is none.
export async function stored(id: string): Promise<Canvas> {
  const canvas = await readDrawing(id);
  if (!canvas) throw new Error(noDrawing(id));
  return canvas;
}

// Stores new content of a drawing; answers it and the pictures it used before.
export async function replaceContent(id: string, elements: unknown[], appState: Record<string, unknown>) {
  const replaced = await replaceDrawingContent(id, elements, appState);
  if (replaced) return replaced;
  // A drawing without its summary is read whole (or is no drawing).
  let before: string[] = [];
  const canvas = await changeOne(id, (kept) => {
    before = usedFileIds(kept.elements);
    kept.elements = elements;
    kept.appState = appState;
    kept.updatedAt = new Date().toISOString();
  });
  return { canvas, before };
}

// The pictures a drawing let go of go, unless a drawing or a version uses them.
export async function dropReleased(before: string[], elements: unknown[]): Promise<void> {
  const now = new Set(usedFileIds(elements));
  await dropUnused(before.filter((f) => !now.has(f)));
}

async function dropUnused(released: string[]): Promise<void> {
  if (released.length === 0) return;
  const kept = await versionFileIds();
  const used = new Set((await readSummaries()).flatMap((summary) => summary.fileIds));
  await dropReleasedFiles(released, (f) => kept.has(f) || used.has(f));
}

// Replaces the content of a stored drawing (a restored version).
export async function replaceStoredContent(id: string, elements: unknown[], appState: Record<string, unknown>): Promise<void> {
  const { before } = await replaceContent(id, elements, sanitizeAppState(appState));
  await dropPreview(id);
  await dropReleased(before, elements);
}

// Drawings that go for good, with their previews, versions and the pictures
// nothing else uses; a marker keeps their ids and when.
export async function removeForGood(ids: string[]): Promise<void> {
  if (ids.length === 0) return;
  const gone = await change(ids, (found) => ({ remove: ids, answer: found.filter((c): c is Canvas => !!c) }));
  writeMarkers(ids);
  for (const id of ids) await dropPreview(id);
  // The pictures they show, and those only their versions still showed.
  const released = new Set(gone.flatMap((canvas) => usedFileIds(canvas.elements)));
  for (const canvas of gone) {
    for (const version of await readVersions(canvas.id)) for (const id of version.fileIds) released.add(id);
    await dropVersions(canvas.id);
  }
  await dropUnused([...released]);
}

function writeMarkers(ids: string[]): void {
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
