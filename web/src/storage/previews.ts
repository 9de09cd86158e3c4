// Previews of drawings: a small image made from the content, stored with the
// drawing by the storage backend and dropped when the content changes. The
// lists ask only for the previews of what they show, batched into one call
// per frame; a drawing with none gets one made here, one drawing at a time.

import { backend } from "./backend";
import { type BinaryFiles, loadFiles, usedFileIds } from "./files";
import { loadCanvas, sanitizeAppState } from "./storage";
import { whenIdle } from "./idle";

export const loadPreviews = (ids: string[]): Promise<Map<string, string>> =>
  ids.length === 0 ? Promise.resolve(new Map()) : backend().loadPreviews(ids);

export const savePreview = (id: string, image: string): Promise<void> => backend().savePreview(id, image);

const PREVIEW_WIDTH = 320;
const PREVIEW_HEIGHT = 200;
const PREVIEW_QUALITY = 0.8;

// Drawing a preview runs on the page's main thread, and its cost grows with
// the points of freehand strokes and lines: one stroke of a million points
// took minutes. A preview is 320 pixels wide, so past the budget the strokes
// keep evenly spaced points only (the first and last among them), and a
// drawing of more elements than the limit shows no preview at all.
export const PREVIEW_POINT_BUDGET = 20_000;
export const PREVIEW_ELEMENT_LIMIT = 20_000;
const PREVIEW_STROKE_POINTS = 64;

type Stroke = { points?: unknown; pressures?: unknown };

function pointsOf(element: unknown): number {
  const points = (element as Stroke | null)?.points;
  return Array.isArray(points) ? points.length : 0;
}

function evenly<T>(list: readonly T[], count: number): T[] {
  if (list.length <= count) return list.slice();
  const step = (list.length - 1) / (count - 1);
  return Array.from({ length: count }, (_, i) => list[Math.round(i * step)]);
}

// The elements as the preview draws them, or null for no preview.
export function simplifiedForPreview(elements: readonly unknown[]): readonly unknown[] | null {
  if (elements.length > PREVIEW_ELEMENT_LIMIT) return null;
  const total = elements.reduce<number>((sum, element) => sum + pointsOf(element), 0);
  if (total <= PREVIEW_POINT_BUDGET) return elements;
  return elements.map((element) => {
    const count = pointsOf(element);
    // Short strokes keep their shape; long ones share the budget.
    const keep = Math.max(PREVIEW_STROKE_POINTS, Math.floor((PREVIEW_POINT_BUDGET * count) / total));
    if (count <= keep) return element;
    const stroke = element as Stroke & Record<string, unknown>;
    const pressures = Array.isArray(stroke.pressures) && stroke.pressures.length === count ? evenly(stroke.pressures, keep) : stroke.pressures;
    return { ...stroke, points: evenly(stroke.points as unknown[], keep), pressures };
  });
}

// A JPEG of the elements (pictures included) on their background, fitted
// into 320 x 200 (or the size asked for), as a data URL: a few KB where a PNG of the same lines takes
// tens of KB.
export async function renderPreview(
  elements: readonly unknown[], appState: Record<string, unknown>, files: BinaryFiles, width = PREVIEW_WIDTH, height = PREVIEW_HEIGHT,
): Promise<string> {
  const live = simplifiedForPreview(elements.filter((e) => (e as { isDeleted?: unknown }).isDeleted !== true));
  if (!live) return "";
  const [fitWidth, fitHeight] = [width, height];
  const { exportToBlob } = await import("@excalidraw/excalidraw");
  const blob = await exportToBlob({
    elements: live as never,
    appState: { ...appState, exportBackground: true, exportWithDarkMode: false } as never,
    files: files as never,
    mimeType: "image/jpeg",
    quality: PREVIEW_QUALITY,
    exportPadding: 8,
    getDimensions: (w: number, h: number) => {
      const scale = Math.min(1, fitWidth / w, fitHeight / h);
      return { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)), scale };
    },
  });
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("could not read the preview"));
    reader.readAsDataURL(blob);
  });
}

// Makes and stores the preview of a stored drawing; answers it ("" for a
// drawing with nothing to show).
export async function makePreview(id: string): Promise<string> {
  const canvas = await loadCanvas(id);
  if (!canvas) return "";
  const elements = Array.isArray(canvas.elements) ? canvas.elements : [];
  if (!elements.some((e) => (e as { isDeleted?: unknown }).isDeleted !== true)) return "";
  const files = await loadFiles(id, usedFileIds(elements));
  const image = await renderPreview(elements, sanitizeAppState(canvas.appState), Object.fromEntries(files.map((f) => [f.id, f])));
  await savePreview(id, image);
  return image;
}

// The previews shown, by drawing and version of its content ("" for none).
const cache = new Map<string, string>();
const listeners = new Set<() => void>();
const wanted = new Map<string, string>(); // id → cache key
let flushing = false;
const toMake: { id: string; key: string }[] = [];
let making = false;

const cacheKey = (id: string, updatedAt: string) => `${id}@${updatedAt}`;

export function cachedPreview(id: string, updatedAt: string): string | undefined {
  return cache.get(cacheKey(id, updatedAt));
}

export function onPreviewsChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function settle(key: string, image: string): void {
  cache.set(key, image);
  for (const listener of listeners) listener();
}

// Asks for a drawing's preview; the answer comes through onPreviewsChanged.
export function requestPreview(id: string, updatedAt: string, knownMissing = false): void {
  const key = cacheKey(id, updatedAt);
  if (cache.has(key) || wanted.has(id)) return;
  if (knownMissing) {
    queueMaking(id, key);
    return;
  }
  wanted.set(id, key);
  if (flushing) return;
  flushing = true;
  requestAnimationFrame(() => void flush());
}

async function flush(): Promise<void> {
  const batch = new Map(wanted);
  wanted.clear();
  flushing = false;
  try {
    const found = await loadPreviews([...batch.keys()]);
    for (const [id, key] of batch) {
      const image = found.get(id);
      if (image) settle(key, image);
      else queueMaking(id, key);
    }
  } catch (error) {
    console.error("Failed to load previews:", error);
    for (const key of batch.values()) settle(key, "");
  }
}

function queueMaking(id: string, key: string): void {
  if (toMake.some((entry) => entry.key === key)) return;
  toMake.push({ id, key });
  if (!making) void makeNext();
}

async function makeNext(): Promise<void> {
  making = true;
  while (toMake.length > 0) {
    // One at a time, each when the page is idle.
    await whenIdle();
    const { id, key } = toMake.shift()!;
    try {
      settle(key, await makePreview(id));
    } catch (error) {
      // A drawing that cannot be drawn small shows no preview.
      console.error("Failed to make a preview:", error);
      settle(key, "");
    }
  }
  making = false;
}
