// A scene file dropped on the workspace becomes a new drawing titled after
// the file, holding the file's elements and view settings; so does a PNG or
// SVG that carries its scene.

import { notifyCanvasUpdated } from "../storage/events";
import { INVALID_FILE_MESSAGE, isValidDrawingFile, parseDrawingFile, takeFiles, takeViewFields } from "./drawingFile";
import * as storage from "../storage/storage";
import type { Canvas } from "../storage/storage";
import { withTimeout } from "../ui/withTimeout";
import { repairElements } from "./elementRepair";
import { withSizedTexts } from "./unsizedText";
import { checkEmbeddedSceneSize } from "./embeddedScene";
import { STORAGE_TIMEOUT_MS } from "../constants";

// Turns a file's element list into elements the editor can hold; entries it
// cannot make sense of are dropped.
export type RestoreElements = (elements: unknown[]) => Promise<unknown[]>;

export const restoreWithEditor: RestoreElements = async (elements) => {
  const { restoreElements } = await import("@excalidraw/excalidraw");
  return restoreElements(elements as never, null) as unknown[];
};

// A PNG or SVG exported with "Embed scene" carries its drawing.
export function isImageFileName(name: string): boolean {
  return /\.(png|svg)$/i.test(name);
}

export const NO_SCENE_IN_IMAGE = "This image carries no drawing (it was exported without \"Embed scene\").";

// The scene file text of the drawing an image carries.
export async function sceneTextFromImage(image: Blob): Promise<string> {
  await checkEmbeddedSceneSize(image);
  const { loadFromBlob, serializeAsJSON } = await import("@excalidraw/excalidraw");
  let scene;
  try {
    scene = await loadFromBlob(image, null, null);
  } catch {
    throw new Error(NO_SCENE_IN_IMAGE);
  }
  return serializeAsJSON(scene.elements, scene.appState, scene.files, "local");
}

// Base64 text (as the desktop's file service gives a file) as a blob.
export function blobFromBase64(text: string, type: string): Blob {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return new Blob([bytes], { type });
}

export const imageType = (name: string) => (/\.svg$/i.test(name) ? "image/svg+xml" : "image/png");

export function titleFromFileName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

// By the content: a PNG's signature, or markup where a scene file has JSON.
export async function holdsImage(file: Blob): Promise<boolean> {
  const head = new Uint8Array(await file.slice(0, 8).arrayBuffer());
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (png.every((byte, i) => head[i] === byte)) return true;
  const start = new TextDecoder().decode(head).trimStart();
  return start.startsWith("<");
}

export async function importDrawingFile(
  file: File, restore: RestoreElements = restoreWithEditor, folderId: string | null = null,
): Promise<Canvas> {
  const text = (await holdsImage(file)) ? await sceneTextFromImage(file) : await file.text();
  const parsed = parseDrawingFile(text);
  if (!isValidDrawingFile(parsed)) throw new Error(INVALID_FILE_MESSAGE);
  const elements = await restore(withSizedTexts(repairElements(parsed.elements)));
  if (parsed.elements.length > 0 && elements.length === 0) throw new Error(INVALID_FILE_MESSAGE);
  const appState = takeViewFields(parsed.appState);

  const canvas = await withTimeout(storage.createCanvas(titleFromFileName(file.name), folderId), STORAGE_TIMEOUT_MS, "Create drawing");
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
