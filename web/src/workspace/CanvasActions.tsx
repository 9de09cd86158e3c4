import { Loader } from "@mantine/core";
import { Pencil, Trash2 } from "lucide-react";
import type { Canvas } from "../storage/storage";
import { startEditing, trashCanvasById, useWorkspace } from "./WorkspaceStore";
import "./workspace.css";

// Rename and delete buttons of one drawing; their clicks never open it.
export function CanvasActions({ canvas }: { canvas: Canvas }) {
  const deleting = useWorkspace((s) => s.deletingId === canvas.id);
  const title = String(canvas.title ?? "");
  return (
    <div className="skevo-actions" onClick={(event) => event.stopPropagation()}>
      <button type="button" className="skevo-icon-button" aria-label={`Rename ${title}`} onClick={() => startEditing(canvas.id, title)}>
        <Pencil size={14} />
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
