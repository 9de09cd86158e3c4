// The workspace's drawings as one roving-focus grid: one of them takes Tab
// (the last one focused, or the first), arrow keys move among them, Enter
// opens, F2 renames, Delete moves to the trash (the selection, when the
// drawing is in it) and Shift+F10 (or the menu key) opens the drawing's menu.
// Space, Shift+arrows and Ctrl+A select; Escape lets the selection go. After a delete, focus goes
// to the notice's "Undo", and from there back to the drawing in its place.

import type { KeyboardEvent } from "react";
import { isReadOnly } from "../storage/writable";
import type { Match } from "./WorkspaceStore";
import { startEditing, trashCanvasById } from "./WorkspaceStore";
import { isMenuKey, openDrawingMenu } from "./DrawingMenu";
import { clearSelection, selectAll, selectedOf, selectionStore, selectRange, toggleSelected } from "./selection";
import { trashSelected } from "./SelectionBar";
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
  focusUndo(container, index);
}

function focusUndo(container: HTMLElement | null, index: number): void {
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
    // Shift+arrows select the run from where the selection began.
    if (event.shiftKey) {
      if (selectionStore.getState().anchor === null) toggleSelected(canvases[index].id, index);
      selectRange(canvases, target);
    }
    focusAt(container, target);
    return;
  }
  if (!canvas) return;
  if (event.key.toLowerCase() === "a" && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    selectAll(canvases);
  } else if (event.key === " ") {
    event.preventDefault();
    toggleSelected(canvas.id, index);
  } else if (event.key === "Escape" && (selectionStore.getState().ids.size > 0 || selectionStore.getState().folders.size > 0)) {
    event.preventDefault();
    clearSelection();
  } else if (isMenuKey(event)) {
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
    const chosen = selectedOf(canvases);
    if (chosen.some((c) => c.id === canvas.id) && chosen.length > 1) {
      void trashSelected(chosen).then(() => focusUndo(container, Math.max(0, Math.min(index, canvases.length - chosen.length - 1))));
    } else {
      void trashAndFocusUndo(container, canvas, Math.min(index, canvases.length - 2));
    }
  }
}

export function rememberFocus(index: number): void {
  active = index;
}
