// Drawings and folders dragged onto folders: what a drag carries, and the
// handlers that make an element a place to drop them.

import type { DragEvent } from "react";

const DRAWINGS = "application/x-skevo-drawings";
const FOLDER = "application/x-skevo-folder";

export function dragDrawings(event: DragEvent, ids: string[]): void {
  event.dataTransfer.setData(DRAWINGS, JSON.stringify(ids));
  event.dataTransfer.effectAllowed = "move";
}

export function dragFolder(event: DragEvent, id: string): void {
  event.dataTransfer.setData(FOLDER, id);
  event.dataTransfer.effectAllowed = "move";
}

export interface Dropped {
  drawings: string[];
  folder: string | null;
}

function dropped(event: DragEvent): Dropped {
  let drawings: string[] = [];
  try {
    const parsed: unknown = JSON.parse(event.dataTransfer.getData(DRAWINGS) || "[]");
    if (Array.isArray(parsed)) drawings = parsed.filter((id): id is string => typeof id === "string");
  } catch {
    // not ours
  }
  return { drawings, folder: event.dataTransfer.getData(FOLDER) || null };
}

const carries = (event: DragEvent) => event.dataTransfer.types.includes(DRAWINGS) || event.dataTransfer.types.includes(FOLDER);

// Props that make an element take drawings and folders dropped on it; while
// something is over it, `data-drop-over` is set.
export function dropTarget(onDrop: (what: Dropped) => void) {
  return {
    onDragOver: (event: DragEvent<HTMLElement>) => {
      if (!carries(event)) return;
      event.preventDefault();
      event.stopPropagation();
      event.dataTransfer.dropEffect = "move";
      event.currentTarget.dataset.dropOver = "";
    },
    onDragLeave: (event: DragEvent<HTMLElement>) => {
      delete event.currentTarget.dataset.dropOver;
    },
    onDrop: (event: DragEvent<HTMLElement>) => {
      if (!carries(event)) return;
      event.preventDefault();
      event.stopPropagation();
      delete event.currentTarget.dataset.dropOver;
      onDrop(dropped(event));
    },
  };
}
