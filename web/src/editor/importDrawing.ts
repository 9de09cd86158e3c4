// A scene file dropped on the workspace becomes a new drawing titled after
// the file, holding the file's elements and view settings.

import { notifyCanvasUpdated } from "../storage/events";
import { INVALID_FILE_MESSAGE, isValidDrawingFile, parseDrawingFile, takeFiles, takeViewFields } from "./drawingFile";
import * as storage from "../storage/storage";
import type { Canvas } from "../storage/storage";
import { withTimeout } from "../ui/withTimeout";
import { STORAGE_TIMEOUT_MS } from "../constants";

// Turns a file's element list into elements the editor can hold; entries it
// cannot make sense of are dropped.
export type RestoreElements = (elements: unknown[]) => Promise<unknown[]>;

export const restoreWithEditor: RestoreElements = async (elements) => {
  const { restoreElements } = await import("@excalidraw/excalidraw");
  return restoreElements(elements as never, null) as unknown[];
};

export function titleFromFileName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

export async function importDrawingFile(file: File, restore: RestoreElements = restoreWithEditor): Promise<Canvas> {
  const parsed = parseDrawingFile(await file.text());
  if (!isValidDrawingFile(parsed)) throw new Error(INVALID_FILE_MESSAGE);
  const elements = await restore(parsed.elements);
  if (parsed.elements.length > 0 && elements.length === 0) throw new Error(INVALID_FILE_MESSAGE);
  const appState = takeViewFields(parsed.appState);

  const canvas = await withTimeout(storage.createCanvas(titleFromFileName(file.name)), STORAGE_TIMEOUT_MS, "Create drawing");
  try {
    await withTimeout(
      storage.saveCanvas(canvas.id, elements, appState, takeFiles(parsed.files)),
      STORAGE_TIMEOUT_MS,
      "Save drawing",
    );
  } catch (error) {
    // Leave no empty drawing behind for an import that did not complete.
    await storage.deleteCanvas(canvas.id).catch(() => {});
    throw error;
  }
  notifyCanvasUpdated();
  return canvas;
}
