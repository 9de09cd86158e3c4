import { Loader } from "@mantine/core";
import { Copy, Pencil, Pin, PinOff, Trash2 } from "lucide-react";
import type { Canvas } from "../storage/storage";
import { duplicateDrawing, pinDrawing } from "../storage/DrawingsStore";
import { startEditing, trashCanvasById, useWorkspace } from "./WorkspaceStore";
import "./workspace.css";

// Pin, rename, duplicate and delete buttons of one drawing; their clicks
// never open it.
export function CanvasActions({ canvas }: { canvas: Canvas }) {
  const deleting = useWorkspace((s) => s.deletingId === canvas.id);
  const title = String(canvas.title ?? "");
  return (
    <div className="skevo-actions" onClick={(event) => event.stopPropagation()}>
      <button
        type="button"
        className="skevo-icon-button"
        aria-label={canvas.pinned ? `Unpin ${title}` : `Pin ${title}`}
        aria-pressed={!!canvas.pinned}
        onClick={() => void pinDrawing(canvas.id, !canvas.pinned)}
      >
        {canvas.pinned ? <PinOff size={14} /> : <Pin size={14} />}
      </button>
      <button type="button" className="skevo-icon-button" aria-label={`Rename ${title}`} onClick={() => startEditing(canvas.id, title)}>
        <Pencil size={14} />
      </button>
      <button type="button" className="skevo-icon-button" aria-label={`Duplicate ${title}`} onClick={() => void duplicateDrawing(canvas.id)}>
        <Copy size={14} />
      </button>
      {deleting ? (
        <Loader size={14} aria-label="Deleting" />
      ) : (
        <button
          type="button"
          className="skevo-icon-button"
          aria-label={`Move ${title} to trash`}
          onClick={() => void trashCanvasById(canvas.id, title)}
        >
          <Trash2 size={14} />
        </button>
      )}
    </div>
  );
}
