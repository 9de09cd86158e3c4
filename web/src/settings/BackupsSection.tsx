// The database's copies: when the last was made, "Back up now", and
// "Restore from a backup…", which copies the current file first and then
// switches to a copy of the chosen backup (the backup itself stays as it is).

import { useCallback, useEffect, useState } from "react";
import { Button, Group, Modal, Radio, ScrollArea, Stack, Text } from "@mantine/core";
import { ArchiveRestore, HardDriveDownload } from "lucide-react";
import { type Backup, createBackup, listBackups, restoreBackup } from "./databaseClient";
import { reportFailure, showNotice } from "../ui/notices";
import { dateFormat } from "../i18n/LanguageStore";


const BACKUP_TIME = { dateStyle: "medium", timeStyle: "short" } as const;

export function formatBackupTime(text: string): string {
  const time = new Date(text);
  return Number.isNaN(time.getTime()) ? text : dateFormat(BACKUP_TIME).format(time);
}

export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(0)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function BackupsSection({ onRestored }: { onRestored: () => void }) {
  const [backups, setBackups] = useState<Backup[] | null>(null);
  const [busy, setBusy] = useState<"backup" | "restore" | null>(null);
  const [choosing, setChoosing] = useState(false);
  const [chosen, setChosen] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      setBackups(await listBackups());
    } catch (error) {
      reportFailure("Failed to list the backups", error, { key: "list-backups", retry: () => void load() });
      setBackups([]);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const backUpNow = async () => {
    setBusy("backup");
    try {
      await createBackup();
      showNotice({ title: "Backup made", reason: "", info: true });
      await load();
    } catch (error) {
      reportFailure("Failed to back up the database", error, { retry: () => void backUpNow() });
    } finally {
      setBusy(null);
    }
  };

  const restore = async () => {
    if (!chosen) return;
    setChoosing(false);
    setBusy("restore");
    try {
      await restoreBackup(chosen);
      onRestored();
    } catch (error) {
      reportFailure("Failed to restore the backup", error);
    } finally {
      setBusy(null);
    }
  };

  const last = backups?.[0];
  return (
    <Stack gap={6}>
      <Text fw={500}>Backups</Text>
      <Text size="sm" c="dimmed" data-testid="last-backup">
        {backups === null
          ? "Looking for backups…"
          : last
            ? `Last backup: ${formatBackupTime(last.created_at)}`
            : "No backup yet"}
      </Text>
      <Group gap="xs">
        <Button size="xs" variant="default" leftSection={<HardDriveDownload size={14} />} loading={busy === "backup"}
          onClick={() => void backUpNow()}>
          Back up now
        </Button>
        <Button size="xs" variant="default" leftSection={<ArchiveRestore size={14} />} loading={busy === "restore"}
          disabled={!backups || backups.length === 0}
          onClick={() => {
            setChosen(backups?.[0]?.path ?? null);
            setChoosing(true);
          }}>
          Restore from a backup…
        </Button>
      </Group>
      <Modal opened={choosing} onClose={() => setChoosing(false)} title="Restore from a backup" centered size={460}>
        <Stack>
          <Text size="sm">
            The current database is backed up first; then Skevo switches to a copy of the chosen backup. Nothing is
            overwritten.
          </Text>
          <ScrollArea.Autosize mah={260}>
            <Radio.Group value={chosen} onChange={setChosen} aria-label="Backups">
              <Stack gap={6}>
                {(backups ?? []).map((backup) => (
                  <Radio
                    key={backup.path}
                    value={backup.path}
                    label={`${formatBackupTime(backup.created_at)} · ${formatBytes(backup.bytes)}`}
                    description={backup.path.split("/").pop()}
                  />
                ))}
              </Stack>
            </Radio.Group>
          </ScrollArea.Autosize>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setChoosing(false)}>
              Cancel
            </Button>
            <Button disabled={!chosen} onClick={() => void restore()}>
              Restore
            </Button>
          </Group>
        </Stack>
      </Modal>
    </Stack>
  );
}
