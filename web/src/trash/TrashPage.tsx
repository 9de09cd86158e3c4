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

export function TrashPage() {
  const [trashed, setTrashed] = useState<Canvas[] | null>(null);
  const [folders, setFolders] = useState<Folder[]>([]);
  const [busy, setBusy] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);

  const load = useCallback(async () => {
    try {
      const [drawings, trashedFolders] = await Promise.all([storage.listTrashedCanvases(), backend().listTrashedFolders()]);
      setTrashed(drawings);
      setFolders(trashedFolders);
    } catch (error) {
      reportFailure("Failed to load the trash", error, { key: "trash-list", retry: () => void load() });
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
      showNotice({ title: "Trash emptied", reason: `${removed} ${removed === 1 ? "drawing" : "drawings"} deleted forever`, info: true });
    } catch (error) {
      reportFailure("Failed to empty the trash", error, { retry: () => void empty() });
    } finally {
      setBusy(null);
    }
  };

  return (
    <Stack p="lg" gap="md" maw={900}>
      <Group justify="space-between">
        <div>
          <Title order={2}>Trash</Title>
          <Text size="sm" c="dimmed">
            Drawings in the trash are deleted forever after 30 days.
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
          Empty trash
        </Button>
      </Group>
      {trashed === null ? (
        <Loader size="sm" />
      ) : trashed.length + folders.length === 0 ? (
        <Text c="dimmed">The trash is empty.</Text>
      ) : (
        <Card withBorder padding={0}>
          <Table data-testid="trash-table" verticalSpacing={6}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>Title</Table.Th>
                <Table.Th>Deleted</Table.Th>
                <Table.Th />
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {folders.map((folder) => (
                <Table.Tr key={folder.id} data-testid="trashed-folder">
                  <Table.Td>
                    <Group gap={6} wrap="nowrap">
                      <FolderIcon size={14} aria-label="Folder" />
                      <Text size="sm" fw={500}>
                        {folder.name}
                      </Text>
                      <Text size="xs" c="dimmed">
                        {folder.drawingCount === 1 ? "with 1 drawing" : `with ${folder.drawingCount} drawings`}
                      </Text>
                    </Group>
                  </Table.Td>
                  <DeletedAt at={folder.deletedAt} />
                  <Table.Td>
                    <Group justify="flex-end" gap="xs">
                      <RestoreButton
                        busy={busy === folder.id}
                        label={`Restore folder ${folder.name}`}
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
                        label={`Restore ${String(canvas.title ?? "")}`}
                        onClick={() => void act(canvas.id, restoreDrawing)}
                      />
                      <Button
                        size="xs"
                        color="red"
                        variant="subtle"
                        disabled={busy === canvas.id}
                        aria-label={`Delete forever: ${String(canvas.title ?? "")}`}
                        onClick={() => void act(canvas.id, deleteDrawing)}
                      >
                        Delete forever
                      </Button>
                    </Group>
                  </Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </Card>
      )}
      <Modal opened={confirming} onClose={() => setConfirming(false)} title="Empty trash?" centered>
        <Stack>
          <Text size="sm">
            {trashed?.length === 1 ? "The drawing" : `All ${trashed?.length ?? 0} drawings`} in the trash will be deleted
            forever, with their versions. This cannot be undone.
          </Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setConfirming(false)}>
              Cancel
            </Button>
            <Button color="red" onClick={() => void empty()}>
              Empty trash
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
  return (
    <Button size="xs" variant="light" leftSection={<RotateCcw size={14} />} loading={busy} aria-label={label} onClick={onClick}>
      Restore
    </Button>
  );
}
