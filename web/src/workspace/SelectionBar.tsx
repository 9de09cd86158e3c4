import { Button, CloseButton, Group, Paper, Text, Tooltip } from "@mantine/core";
import { Copy, Download, FolderInput, Pin, PinOff, Trash2 } from "lucide-react";
import { askFolderDialog } from "../folders/FolderDialogs";
import { askExport } from "../folders/FolderFileDialogs";
import { type Folder, trashTogether } from "../folders/FoldersStore";
import { duplicateDrawing, pinDrawing, reloadDrawings } from "../storage/DrawingsStore";
import type { Canvas } from "../storage/storage";
import { useReadOnly } from "../storage/writable";
import { exportDrawingById } from "./exportDrawing";
import { useT } from "../i18n/catalogue";
import { clearSelection, selectedFoldersOf, selectedOf, selectionStore } from "./selection";
import { useStore } from "zustand";

// Moves the drawings (and folders) to the trash one after another: they
// share one "Moved to trash" notice, whose "Undo" brings them all back.
export async function trashSelected(drawings: readonly Canvas[], folders: readonly Folder[] = []): Promise<void> {
  await trashTogether(folders, drawings.map((d) => ({ id: d.id, title: String(d.title ?? "") })));
  clearSelection();
  await reloadDrawings();
}

// "N selected" with what can be done to them all, while drawings or folders
// are selected. Pinning and duplicating are for drawings.
export function SelectionBar({ shown, folders }: { shown: readonly Canvas[]; folders: readonly Folder[] }) {
  useStore(selectionStore, (s) => s.ids);
  useStore(selectionStore, (s) => s.folders);
  const chosen = selectedOf(shown);
  const chosenFolders = selectedFoldersOf(folders);
  const readOnly = useReadOnly() !== null;
  const t = useT();
  const count = chosen.length + chosenFolders.length;
  if (count === 0) return null;
  const drawingsOnly = readOnly || chosen.length === 0 ? { disabled: true } : {};
  const allPinned = chosen.every((d) => d.pinned);
  const off = readOnly ? { disabled: true } : {};
  const tip = (label: string) => (readOnly ? t("common.readOnly") : label);
  return (
    <Paper withBorder p={6} role="region" aria-label={t("selection.label")} data-testid="selection-bar">
      <Group gap="xs" wrap="wrap">
        <Text size="sm" fw={500} px={6} aria-live="polite">
          {t("selection.count", { count })}
        </Text>
        <Tooltip label={tip(t("selection.moveTip"))}>
          <Button size="xs" variant="default" leftSection={<FolderInput size={14} />} {...off}
            onClick={() => askFolderDialog({ kind: "move-drawings", drawings: chosen, folders: chosenFolders })}>
            {t("actions.moveTo")}
          </Button>
        </Tooltip>
        <Button size="xs" variant="default" leftSection={allPinned ? <PinOff size={14} /> : <Pin size={14} />} {...drawingsOnly}
          onClick={() => void Promise.all(chosen.map((d) => pinDrawing(d.id, !allPinned)))}>
          {allPinned ? t("actions.unpin") : t("actions.pin")}
        </Button>
        <Button size="xs" variant="default" leftSection={<Copy size={14} />} {...drawingsOnly}
          onClick={() => void (async () => {
            for (const d of chosen) await duplicateDrawing(d.id);
          })()}>
          {t("actions.duplicate")}
        </Button>
        <Button size="xs" variant="default" leftSection={<Download size={14} />}
          onClick={() =>
            chosen.length === 1 && chosenFolders.length === 0
              ? void exportDrawingById(chosen[0].id)
              : askExport({
                  kind: "export",
                  title: chosenFolders.length > 0 ? t("selection.exportItems", { count }) : t("selection.exportDrawings", { count: chosen.length }),
                  name: `${t("workspace.zipName")}.zip`,
                  scope: { chosen, folders: chosenFolders },
                })
          }>
          {t("actions.exportMore")}
        </Button>
        <Button size="xs" variant="default" c="var(--mantine-color-red-text)" leftSection={<Trash2 size={14} />} {...off}
          onClick={() => void trashSelected(chosen, chosenFolders)}>
          {t("actions.trash")}
        </Button>
        <CloseButton size="sm" aria-label={t("selection.clear")} onClick={clearSelection} ml="auto" />
      </Group>
    </Paper>
  );
}
