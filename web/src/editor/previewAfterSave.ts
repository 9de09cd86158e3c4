// The open drawing's preview is made again once saves pause (a save drops
// the stored one), from what the editor shows; leaving the drawing makes it
// at once. Rendering runs on the page's thread: a drawing whose last preview
// took longer than a few frames gets its next one only when it is left, so
// that drawing never stalls on it.

import { PREVIEW_DELAY_MS, PREVIEW_SLOW_MS } from "../constants";
import type { BinaryFiles } from "../storage/files";
import { renderPreview, savePreview } from "../storage/previews";
import { timed } from "../ui/withTimeout";

let timer: ReturnType<typeof setTimeout> | null = null;
let pending: (() => Promise<void>) | null = null;
const renderMs = new Map<string, number>(); // the last preview's rendering, by drawing

export function previewAfterSave(id: string, elements: readonly unknown[], appState: Record<string, unknown>, files: BinaryFiles): void {
  if (timer !== null) clearTimeout(timer);
  pending = async () => {
    if (!elements.some((e) => (e as { isDeleted?: unknown }).isDeleted !== true)) return;
    // Timed for the benchmarks: the cost of a preview beside the save's.
    const started = performance.now();
    const image = await renderPreview(elements, appState, files);
    timed("skevo:preview-render", started);
    renderMs.set(id, performance.now() - started);
    const storing = performance.now();
    await savePreview(id, image);
    timed("skevo:preview-store", storing);
  };
  timer = (renderMs.get(id) ?? 0) > PREVIEW_SLOW_MS ? null : setTimeout(() => void runPendingPreview(), PREVIEW_DELAY_MS);
}

// Makes the waiting preview now (the drawing is being left).
export async function runPendingPreview(): Promise<void> {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  const make = pending;
  pending = null;
  // A preview that cannot be made leaves the lists to make one later.
  await make?.().catch((error: unknown) => console.error("Failed to make the drawing's preview:", error));
}
