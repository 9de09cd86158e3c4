import { ActionIcon, Group, TextInput } from "@mantine/core";
import { Check, X } from "lucide-react";
import { cancelEditing, renameCanvas, setEditTitle, useWorkspace, workspaceStore } from "./WorkspaceStore";
import { useT } from "../i18n/catalogue";

// The in-place rename of one drawing: Enter or "Save name" saves, Escape or
// "Cancel rename" closes without saving.
export function RenameField({ id }: { id: string }) {
  const editTitle = useWorkspace((s) => s.editTitle);
  // The title is read from the store at the moment of saving.
  const save = () => void renameCanvas(id, workspaceStore.getState().editTitle);
  const t = useT();
  return (
    <Group gap={4} wrap="nowrap" style={{ flex: 1 }} onClick={(event) => event.stopPropagation()}>
      <TextInput
        aria-label={t("workspace.renameDrawing")}
        autoFocus
        style={{ flex: 1 }}
        size="xs"
        value={editTitle}
        onChange={(event) => setEditTitle(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") save();
          if (event.key === "Escape") cancelEditing();
        }}
      />
      <ActionIcon size="sm" variant="subtle" aria-label={t("workspace.saveName")} onClick={save}>
        <Check size={14} />
      </ActionIcon>
      <ActionIcon size="sm" variant="subtle" aria-label={t("workspace.cancelRename")} onClick={cancelEditing}>
        <X size={14} />
      </ActionIcon>
    </Group>
  );
}
