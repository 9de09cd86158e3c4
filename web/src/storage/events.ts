// Window events between front-end modules.

export const CANVAS_UPDATED = "canvas-updated";

export function notifyCanvasUpdated(): void {
  window.dispatchEvent(new Event(CANVAS_UPDATED));
}

export function onCanvasUpdated(listener: () => void): () => void {
  window.addEventListener(CANVAS_UPDATED, listener);
  return () => window.removeEventListener(CANVAS_UPDATED, listener);
}
