// Scene files: reading one, and the view fields taken from it.

import type { BinaryFile, BinaryFiles } from "../storage/files";
import { isPlainObject } from "../storage/storage";

export interface ParsedDrawingFile {
  elements: unknown;
  appState: unknown;
  files?: unknown;
}

export const VIEW_FIELDS = [
  "viewBackgroundColor",
  "gridSize",
  "zenModeEnabled",
  "gridModeEnabled",
  "viewModeEnabled",
] as const;

export const INVALID_FILE_MESSAGE = "Invalid Excalidraw file structure.";

// Any JSON object; its `elements` and `appState` as they are. Nothing for
// text that is not JSON or JSON that is not an object.
export function parseDrawingFile(text: string): ParsedDrawingFile | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isPlainObject(parsed)) return null;
  return { elements: parsed.elements, appState: parsed.appState, files: parsed.files };
}

// The pictures of a scene file (its `files`, keyed by id) that have the
// editor's form; anything else in it is left out.
export function takeFiles(files: unknown): BinaryFiles {
  const taken: BinaryFiles = {};
  if (!isPlainObject(files)) return taken;
  for (const [key, value] of Object.entries(files)) {
    if (!isPlainObject(value)) continue;
    const { id, mimeType, dataURL, created } = value;
    if (typeof mimeType !== "string" || typeof dataURL !== "string" || !dataURL.startsWith("data:")) continue;
    const file: BinaryFile = {
      id: typeof id === "string" ? id : key,
      mimeType,
      dataURL,
      created: typeof created === "number" ? created : Date.now(),
    };
    taken[file.id] = file;
  }
  return taken;
}

// The pictures among `files` that the elements use, for a scene file.
export function usedFiles(elements: readonly unknown[], files: BinaryFiles | null | undefined): BinaryFiles {
  const used: BinaryFiles = {};
  if (!files) return used;
  for (const element of elements) {
    const fileId = (element as { type?: unknown; fileId?: unknown } | null)?.fileId;
    if ((element as { type?: unknown }).type === "image" && typeof fileId === "string" && files[fileId]) {
      const { id, mimeType, dataURL, created } = files[fileId];
      used[fileId] = { id, mimeType, dataURL, created };
    }
  }
  return used;
}

export function isValidDrawingFile(file: ParsedDrawingFile | null): file is ParsedDrawingFile & { elements: unknown[] } {
  return !!file && Array.isArray(file.elements);
}

// The five view fields the file has, when its appState is a plain object.
export function takeViewFields(appState: unknown): Record<string, unknown> {
  const taken: Record<string, unknown> = {};
  if (!isPlainObject(appState)) return taken;
  for (const field of VIEW_FIELDS) {
    if (field in appState) taken[field] = appState[field];
  }
  return taken;
}

// A title as a file name any system takes: no separators, reserved or
// control characters, not empty.
export function sceneFileName(title: string): string {
  const safe = title.replace(/[\u0000-\u001f\u007f/\\:*?"<>|]+/g, "-").replace(/^[\s.]+|[\s.]+$/g, "");
  return `${safe.slice(0, 120) || "untitled"}.excalidraw`;
}
