import { Loader } from "@mantine/core";
import { Copy, Pencil, Pin, PinOff, Trash2 } from "lucide-react";
import type { Canvas } from "../storage/storage";
import { duplicateDrawing, pinDrawing } from "../storage/DrawingsStore";
import { startEditing, trashCanvasById, useWorkspace } from "./WorkspaceStore";
import "./workspace.css";
import { READ_ONLY_TIP, useReadOnly } from "../storage/writable";

// Pin, rename, duplicate and delete buttons of one drawing; their clicks
// never open it.
export function CanvasActions({ canvas }: { canvas: Canvas }) {
  const deleting = useWorkspace((s) => s.deletingId === canvas.id);
  const title = String(canvas.title ?? "");
  // Read-only, each says why it is off.
  const readOnly = useReadOnly();
  const off = readOnly ? { disabled: true, title: READ_ONLY_TIP } : {};
  return (
    <div className="skevo-actions" onClick={(event) => event.stopPropagation()}>
      <button
        type="button"
        className="skevo-icon-button"
        aria-label={canvas.pinned ? `Unpin ${title}` : `Pin ${title}`}
        aria-pressed={!!canvas.pinned}
        {...off}
        onClick={() => void pinDrawing(canvas.id, !canvas.pinned)}
      >
        {canvas.pinned ? <PinOff size={14} /> : <Pin size={14} />}
      </button>
      <button type="button" className="skevo-icon-button" aria-label={`Rename ${title}`} {...off} onClick={() => startEditing(canvas.id, title)}>
        <Pencil size={14} />
      </button>
      <button type="button" className="skevo-icon-button" aria-label={`Duplicate ${title}`} {...off} onClick={() => void duplicateDrawing(canvas.id)}>
        <Copy size={14} />
      </button>
      {deleting ? (
        <Loader size={14} aria-label="Deleting" />
      ) : (
        <button
          type="button"
          className="skevo-icon-button"
          aria-label={`Move ${title} to trash`}
          {...off}
          onClick={() => void trashCanvasById(canvas.id, title)}
        >
          <Trash2 size={14} />
        </button>
      )}
    </div>
  );
}
