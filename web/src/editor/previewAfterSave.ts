// The open drawing's preview is made again once saves pause (a save drops
// the stored one), from what the editor shows; leaving the drawing makes it
// at once.

import { PREVIEW_DELAY_MS } from "../constants";
import type { BinaryFiles } from "../storage/files";
import { renderPreview, savePreview } from "../storage/previews";

let timer: ReturnType<typeof setTimeout> | null = null;
let pending: (() => Promise<void>) | null = null;

export function previewAfterSave(id: string, elements: readonly unknown[], appState: Record<string, unknown>, files: BinaryFiles): void {
  if (timer !== null) clearTimeout(timer);
  pending = async () => {
    if (!elements.some((e) => (e as { isDeleted?: unknown }).isDeleted !== true)) return;
    await savePreview(id, await renderPreview(elements, appState, files));
  };
  timer = setTimeout(() => void runPendingPreview(), PREVIEW_DELAY_MS);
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
