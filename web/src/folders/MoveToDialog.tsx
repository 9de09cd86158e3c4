import { useEffect, useMemo, useState } from "react";
import { Button, Group, Modal, Select, Stack } from "@mantine/core";
import { type Folder, folderPath, isInside } from "./FoldersStore";
import { collator } from "../i18n/LanguageStore";
import { useT } from "../i18n/catalogue";

const TOP = "top";
const BY_LABEL = { numeric: true } as const;

// A folder's whole path, "Work / Client A".
export const pathName = (folders: readonly Folder[], id: string) => folderPath(folders, id).map((f) => f.name).join(" / ");

// Asks where to move drawings (or a folder: never into itself or a folder
// inside it). Answers the folder chosen, null for the top.
export function MoveToDialog({
  opened, title, folders, moving, current, onMove, onClose,
}: {
  opened: boolean;
  title: string;
  folders: readonly Folder[];
  // The folder being moved, left out with what is inside it.
  // The folders being moved: neither they nor the folders inside them are
  // places to move to.
  moving?: readonly string[];
  // Where it is now (undefined for drawings from several folders).
  current: string | null | undefined;
  onMove: (to: string | null, name: string) => void;
  onClose: () => void;
}) {
  const [choice, setChoice] = useState<string | null>(current ?? TOP);
  const t = useT();
  useEffect(() => {
    if (opened) setChoice(current ?? TOP);
  }, [opened, current]);
  // Worked out only while the dialog is open: the app keeps it mounted.
  const data = useMemo(() => {
    if (!opened) return [];
    const byLabel = collator(BY_LABEL);
    return [
      { value: TOP, label: t("folders.allNoFolder") },
      ...folders
        .filter((f) => !moving?.some((id) => isInside(folders, f.id, id)))
        .map((f) => ({ value: f.id, label: pathName(folders, f.id) }))
        .sort((a, b) => byLabel.compare(a.label, b.label)),
    ];
  }, [opened, folders, moving, t]);
  const to = choice === TOP || choice === null ? null : choice;
  return (
    <Modal opened={opened} onClose={onClose} title={title} size="md">
      <Stack gap="md">
        <Select label={t("folders.folder")} data={data} value={choice} onChange={setChoice} searchable allowDeselect={false} comboboxProps={{ withinPortal: true, zIndex: 400 }} />
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={onClose}>
            {t("common.cancel")}
          </Button>
          <Button
            disabled={to === current}
            onClick={() => {
              onMove(to, to ? (folders.find((f) => f.id === to)?.name ?? "") : t("folders.all"));
              onClose();
            }}
          >
            {t("folders.moveHere")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
