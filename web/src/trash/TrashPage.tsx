// The trash: drawings moved there, each with when, "Restore" and "Delete
// forever"; "Empty trash" asks first. Drawings stay thirty days.

import { useCallback, useEffect, useState } from "react";
import { Button, Card, Group, Loader, Modal, Stack, Table, Text, Title } from "@mantine/core";
import { Folder as FolderIcon, RotateCcw, Trash2 } from "lucide-react";
import { backend } from "../storage/backend";
import type { Folder } from "../storage/folderTypes";
import { restoreFolder } from "../folders/FoldersStore";
import { deleteDrawing, forgetTrashed, restoreDrawing } from "../storage/DrawingsStore";
import { onCanvasUpdated, notifyCanvasUpdated } from "../storage/events";
import * as storage from "../storage/storage";
import type { Canvas } from "../storage/storage";
import { formatUpdatedAt } from "../ui/dates";
import { reportFailure, showNotice } from "../ui/notices";
import { useT } from "../i18n/catalogue";

export function TrashPage() {
  const [trashed, setTrashed] = useState<Canvas[] | null>(null);
  const [folders, setFolders] = useState<Folder[]>([]);
  const [busy, setBusy] = useState<string | null>(null);
  const t = useT();
  const [confirming, setConfirming] = useState(false);

  const load = useCallback(async () => {
    try {
      const [drawings, trashedFolders] = await Promise.all([storage.listTrashedCanvases(), backend().listTrashedFolders()]);
      setTrashed(drawings);
      setFolders(trashedFolders);
    } catch (error) {
      reportFailure(t("trash.loadFailed"), error, { key: "trash-list", retry: () => void load() });
      setTrashed((list) => list ?? []);
    }
  }, []);

  useEffect(() => {
    void load();
    return onCanvasUpdated(() => void load());
  }, [load]);

  const act = async (id: string, action: (id: string) => Promise<boolean>) => {
    setBusy(id);
    try {
      await action(id);
    } finally {
      setBusy(null);
    }
  };

  const empty = async () => {
    setConfirming(false);
    setBusy("all");
    try {
      const removed = await storage.emptyTrash();
      forgetTrashed("all");
      notifyCanvasUpdated();
      showNotice({ title: t("trash.emptied"), reason: t("trash.deletedForever", { count: removed }), info: true });
    } catch (error) {
      reportFailure(t("trash.emptyFailed"), error, { retry: () => void empty() });
    } finally {
      setBusy(null);
    }
  };

  return (
    <Stack p="lg" gap="md" maw={900}>
      <Group justify="space-between">
        <div>
          <Title order={2}>{t("sidebar.trash")}</Title>
          <Text size="sm" c="dimmed">
            {t("trash.intro")}
          </Text>
        </div>
        <Button
          color="red"
          variant="light"
          leftSection={<Trash2 size={16} />}
          disabled={!trashed || trashed.length + folders.length === 0}
          loading={busy === "all"}
          onClick={() => setConfirming(true)}
        >
          {t("trash.empty")}
        </Button>
      </Group>
      {trashed === null ? (
        <Loader size="sm" />
      ) : trashed.length + folders.length === 0 ? (
        <Text c="dimmed">{t("trash.isEmpty")}</Text>
      ) : (
        <Card withBorder padding={0}>
          <Table data-testid="trash-table" verticalSpacing={6}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t("workspace.columnTitle")}</Table.Th>
                <Table.Th>{t("trash.deleted")}</Table.Th>
                <Table.Th />
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {folders.map((folder) => (
                <Table.Tr key={folder.id} data-testid="trashed-folder">
                  <Table.Td>
                    <Group gap={6} wrap="nowrap">
                      <FolderIcon size={14} aria-label={t("folders.folder")} />
                      <Text size="sm" fw={500}>
                        {folder.name}
                      </Text>
                      <Text size="xs" c="dimmed">
                        {t("trash.withDrawings", { count: folder.drawingCount })}
                      </Text>
                    </Group>
                  </Table.Td>
                  <DeletedAt at={folder.deletedAt} />
                  <Table.Td>
                    <Group justify="flex-end" gap="xs">
                      <RestoreButton
                        busy={busy === folder.id}
                        label={t("trash.restoreFolder", { name: folder.name })}
                        onClick={() => void act(folder.id, restoreFolder)}
                      />
                    </Group>
                  </Table.Td>
                </Table.Tr>
              ))}
              {trashed.map((canvas) => (
                <Table.Tr key={canvas.id}>
                  <Table.Td>
                    <Text size="sm" fw={500}>
                      {String(canvas.title ?? "")}
                    </Text>
                  </Table.Td>
                  <DeletedAt at={canvas.deletedAt} />
                  <Table.Td>
                    <Group justify="flex-end" gap="xs">
                      <RestoreButton
                        busy={busy === canvas.id}
                        label={t("trash.restoreNamed", { title: String(canvas.title ?? "") })}
                        onClick={() => void act(canvas.id, restoreDrawing)}
                      />
                      <Button
                        size="xs"
                        color="red"
                        variant="subtle"
                        disabled={busy === canvas.id}
                        aria-label={t("trash.deleteForeverNamed", { title: String(canvas.title ?? "") })}
                        onClick={() => void act(canvas.id, deleteDrawing)}
                      >
                        {t("trash.deleteForever")}
                      </Button>
                    </Group>
                  </Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </Card>
      )}
      <Modal opened={confirming} onClose={() => setConfirming(false)} title={t("trash.confirmTitle")} centered>
        <Stack>
          <Text size="sm">
            {t("trash.confirm", { count: trashed?.length ?? 0 })}
          </Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setConfirming(false)}>
              {t("common.cancel")}
            </Button>
            <Button color="red" onClick={() => void empty()}>
              {t("trash.empty")}
            </Button>
          </Group>
        </Stack>
      </Modal>
    </Stack>
  );
}

// When a drawing or folder went to the trash.
function DeletedAt({ at }: { at?: string | null }) {
  return (
    <Table.Td>
      <Text size="sm" c="dimmed">
        {formatUpdatedAt(String(at ?? ""))}
      </Text>
    </Table.Td>
  );
}

function RestoreButton({ busy, label, onClick }: { busy: boolean; label: string; onClick: () => void }) {
  const t = useT();
  return (
    <Button size="xs" variant="light" leftSection={<RotateCcw size={14} />} loading={busy} aria-label={label} onClick={onClick}>
      {t("backups.restore")}
    </Button>
  );
}
