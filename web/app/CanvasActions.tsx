import { ActionIcon, Group, Loader } from "@mantine/core";
import { Pencil, Trash2 } from "lucide-react";
import type { Canvas } from "./storage";
import { deleteCanvasById, startEditing, useWorkspace } from "./WorkspaceStore";

// Rename and delete buttons of one drawing; their clicks never open it.
export function CanvasActions({ canvas }: { canvas: Canvas }) {
  const deletingId = useWorkspace((s) => s.deletingId);
  const title = String(canvas.title ?? "");
  return (
    <Group gap={2} wrap="nowrap" onClick={(event) => event.stopPropagation()}>
      <ActionIcon size="sm" variant="subtle" color="gray" aria-label={`Rename ${title}`} onClick={() => startEditing(canvas.id, title)}>
        <Pencil size={14} />
      </ActionIcon>
      {deletingId === canvas.id ? (
        <Loader size={14} aria-label="Deleting" />
      ) : (
        <ActionIcon
          size="sm"
          variant="subtle"
          color="gray"
          aria-label={`Delete ${title}`}
          onClick={() => deleteCanvasById(canvas.id).catch(() => {})}
        >
          <Trash2 size={14} />
        </ActionIcon>
      )}
    </Group>
  );
}
