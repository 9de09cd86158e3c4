// The only front-end module that reads or writes drawings. Native mode: one
// host command per operation. Browser mode: one JSON list in local storage.

import { invoke, isNativeHost, jsonInSlices } from "../native/bridge";
import { type BinaryFiles, dropReleasedFiles, storeUsedFiles, usedFileIds } from "./files";
import { CANVASES_KEY } from "../constants";

export interface Canvas {
  id: string;
  title: string;
  description?: string | null;
  createdAt: string;
  updatedAt: string;
  elements: unknown[];
  appState: Record<string, unknown>;
}

type RawRecord = Record<string, unknown>;

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// A shallow copy without `collaborators`; anything but a plain object is {}.
export function sanitizeAppState(value: unknown): Record<string, unknown> {
  if (!isPlainObject(value)) return {};
  const { collaborators: _dropped, ...rest } = value;
  return rest;
}

function timestamp(record: RawRecord, camel: string, snake: string): string {
  const value = record[camel] ?? record[snake];
  return value === undefined || value === null ? new Date().toISOString() : (value as string);
}

export function normalizeCanvas(record: RawRecord): Canvas {
  return {
    id: record.id as string,
    title: record.title as string,
    description: record.description as string | null | undefined,
    createdAt: timestamp(record, "createdAt", "created_at"),
    updatedAt: timestamp(record, "updatedAt", "updated_at"),
    elements: Array.isArray(record.elements) ? record.elements : [],
    appState: sanitizeAppState(record.appState ?? record.app_state),
  };
}

export function newBrowserCanvasId(): string {
  return `c_${Date.now()}_${Math.random().toString(36).substring(2, 9)}`;
}

function readList(): Canvas[] {
  const text = window.localStorage.getItem(CANVASES_KEY);
  if (text === null) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(isPlainObject).map(normalizeCanvas);
  } catch (error) {
    console.error("Failed to parse local storage canvases:", error);
    return [];
  }
}

// A write that fails (a full storage, say) fails the operation, so that the
// caller shows the change as not saved instead of losing it silently.
function writeList(list: Canvas[]): void {
  try {
    window.localStorage.setItem(CANVASES_KEY, JSON.stringify(list));
  } catch (error) {
    console.error("Failed to save canvases to local storage:", error);
    throw error instanceof Error ? error : new Error(String(error));
  }
}

export async function listCanvases(): Promise<Canvas[]> {
  if (isNativeHost()) {
    const records = await invoke<RawRecord[]>("list_canvases");
    return records.map(normalizeCanvas);
  }
  return readList();
}

// The list for views that show only titles and times. In native mode the
// host leaves out the elements and view state (`elements` reads as [] and
// `appState` as {}); a host without that command answers the full list.
export async function listCanvasSummaries(): Promise<Canvas[]> {
  if (isNativeHost()) {
    try {
      const records = await invoke<RawRecord[]>("list_canvas_summaries");
      return records.map(normalizeCanvas);
    } catch (error) {
      // A host without the command answers it as unknown: the full list serves.
      const text = error instanceof Error ? error.message : error;
      if (text === "Command list_canvas_summaries not found") return listCanvases();
      throw error;
    }
  }
  return readList();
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
  const list = readList();
  list.push(canvas);
  writeList(list);
  return canvas;
}

export async function deleteCanvas(id: string): Promise<void> {
  if (isNativeHost()) {
    await invoke("delete_canvas", { id });
    return;
  }
  const list = readList();
  const gone = list.find((canvas) => canvas.id === id);
  const rest = list.filter((canvas) => canvas.id !== id);
  writeList(rest);
  // Its pictures go with it, unless another drawing uses them.
  if (gone) await dropReleasedFiles(usedFileIds(gone.elements), (f) => usedByAny(rest, f));
}

export async function loadCanvas(id: string): Promise<Canvas | null> {
  if (isNativeHost()) {
    const record = await invoke<RawRecord | null>("load_canvas", { id });
    return record ? normalizeCanvas(record) : null;
  }
  return readList().find((canvas) => canvas.id === id) ?? null;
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
  const list = readList();
  const canvas = list.find((c) => c.id === id);
  if (!canvas) throw new Error(noDrawing(id));
  const before = usedFileIds(canvas.elements);
  canvas.elements = elements;
  canvas.appState = sanitized;
  canvas.updatedAt = new Date().toISOString();
  writeList(list);
  const now = new Set(usedFileIds(elements));
  await dropReleasedFiles(before.filter((f) => !now.has(f)), (f) => usedByAny(list, f));
}

// A save or rename that would store nothing fails with the host's text.
export const noDrawing = (id: string) => `no drawing with id ${id}`;

function usedByAny(list: Canvas[], fileId: string): boolean {
  return list.some((canvas) => usedFileIds(canvas.elements).includes(fileId));
}

export async function updateCanvasTitle(id: string, title: string): Promise<void> {
  if (isNativeHost()) {
    await invoke("update_canvas_title", { id, title });
    return;
  }
  const list = readList();
  const canvas = list.find((c) => c.id === id);
  if (!canvas) throw new Error(noDrawing(id));
  canvas.title = title;
  canvas.updatedAt = new Date().toISOString();
  writeList(list);
}
