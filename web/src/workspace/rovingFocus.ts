// The workspace's drawings as one roving-focus grid: one of them takes Tab
// (the last one focused, or the first), arrow keys move among them, Enter
// opens, F2 renames, Delete moves to the trash and Shift+F10 (or the menu
// key) opens the drawing's menu. After a delete, focus goes
// to the notice's "Undo", and from there back to the drawing in its place.

import type { KeyboardEvent } from "react";
import { isReadOnly } from "../storage/writable";
import type { Match } from "./WorkspaceStore";
import { startEditing, trashCanvasById } from "./WorkspaceStore";
import { isMenuKey, openDrawingMenu } from "./DrawingMenu";
import { WORKSPACE_MENU } from "./CanvasActions";

let active = 0;

export const tabIndexOf = (index: number, count: number): 0 | -1 => (index === Math.min(active, Math.max(0, count - 1)) ? 0 : -1);

// Focuses the drawing at `index` once it is on the page (the list renders
// the rows near what is shown, and scrolls to bring one in).
function focusAt(container: HTMLElement | null, index: number): void {
  active = index;
  const find = () => container?.querySelector<HTMLElement>(`[data-index="${index}"]`);
  const take = (element: HTMLElement) => {
    for (const other of container?.querySelectorAll<HTMLElement>('[data-index][tabindex="0"]') ?? []) other.tabIndex = -1;
    element.tabIndex = 0;
    element.focus();
    element.scrollIntoView({ block: "nearest" });
  };
  const found = find();
  if (found) take(found);
  else requestAnimationFrame(() => {
    const later = find();
    if (later) take(later);
  });
}

// The target of a key from `index`, or null when the key is not a move.
export function moveTarget(key: string, index: number, count: number, columns: number): number | null {
  const to = (n: number) => Math.max(0, Math.min(count - 1, n));
  switch (key) {
    case "ArrowRight": return to(index + 1);
    case "ArrowLeft": return to(index - 1);
    case "ArrowDown": return to(index + columns);
    case "ArrowUp": return to(index - columns);
    case "Home": return 0;
    case "End": return count - 1;
    default: return null;
  }
}

async function trashAndFocusUndo(container: HTMLElement | null, canvas: Match, index: number): Promise<void> {
  await trashCanvasById(canvas.id, String(canvas.title ?? ""));
  const undo = [...document.querySelectorAll<HTMLButtonElement>('[role="status"] button')].find((b) => b.textContent === "Undo");
  if (!undo) return focusAt(container, index);
  undo.focus();
  // Once the notice goes (undone, or timed out), the drawing in that place.
  const back = () => requestAnimationFrame(() => focusAt(container, index));
  undo.addEventListener("click", back, { once: true });
  undo.addEventListener("blur", () => undo.removeEventListener("click", back), { once: true });
}

export function onDrawingKey(
  event: KeyboardEvent<HTMLElement>, canvases: Match[], index: number, columns: number, open: (id: string) => void,
): void {
  if (event.target !== event.currentTarget) return; // keys in a button or the rename field are theirs
  const canvas = canvases[index];
  const container = event.currentTarget.closest<HTMLElement>("[data-drawings]");
  const target = moveTarget(event.key, index, canvases.length, columns);
  if (target !== null) {
    event.preventDefault();
    focusAt(container, target);
    return;
  }
  if (!canvas) return;
  if (isMenuKey(event)) {
    event.preventDefault();
    openDrawingMenu(`${WORKSPACE_MENU}:${canvas.id}`);
  } else if (event.key === "Enter") {
    event.preventDefault();
    open(canvas.id);
  } else if (event.key === "F2" && !isReadOnly()) {
    event.preventDefault();
    startEditing(canvas.id, String(canvas.title ?? ""));
  } else if (event.key === "Delete" && !isReadOnly()) {
    event.preventDefault();
    void trashAndFocusUndo(container, canvas, Math.min(index, canvases.length - 2));
  }
}

export function rememberFocus(index: number): void {
  active = index;
}
