// Scene files: reading one, and the view fields taken from it.

import { isPlainObject } from "../storage/storage";

export interface ParsedDrawingFile {
  elements: unknown;
  appState: unknown;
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
  return { elements: parsed.elements, appState: parsed.appState };
}

export function isValidDrawingFile(file: ParsedDrawingFile | null): file is { elements: unknown[]; appState: unknown } {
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
