// The database's copies: when the last was made, "Back up now", and
// "Restore from a backup…", which copies the current file first and then
// switches to a copy of the chosen backup (the backup itself stays as it is).

import { useCallback, useEffect, useState } from "react";
import { Button, Group, Modal, Radio, ScrollArea, Stack, Text } from "@mantine/core";
import { ArchiveRestore, HardDriveDownload } from "lucide-react";
import { type Backup, createBackup, listBackups, restoreBackup } from "./databaseClient";
import { reportFailure, showNotice } from "../ui/notices";
import { dateFormat, numberFormat } from "../i18n/LanguageStore";
import { useT } from "../i18n/catalogue";


const BACKUP_TIME = { dateStyle: "medium", timeStyle: "short" } as const;

export function formatBackupTime(text: string): string {
  const time = new Date(text);
  return Number.isNaN(time.getTime()) ? text : dateFormat(BACKUP_TIME).format(time);
}

const SIZE_DIGITS = [{ maximumFractionDigits: 0 }, { minimumFractionDigits: 1, maximumFractionDigits: 1 }] as const;

export function formatBytes(bytes: number): string {
  const units = (value: number, unit: string, digits: 0 | 1) => `${numberFormat(SIZE_DIGITS[digits]).format(value)} ${unit}`;
  if (bytes < 1024) return units(bytes, "B", 0);
  if (bytes < 1024 * 1024) return units(bytes / 1024, "KB", 0);
  return units(bytes / (1024 * 1024), "MB", 1);
}

export function BackupsSection({ onRestored }: { onRestored: () => void }) {
  const [backups, setBackups] = useState<Backup[] | null>(null);
  const [busy, setBusy] = useState<"backup" | "restore" | null>(null);
  const t = useT();
  const [choosing, setChoosing] = useState(false);
  const [chosen, setChosen] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      setBackups(await listBackups());
    } catch (error) {
      reportFailure(t("backups.listFailed"), error, { key: "list-backups", retry: () => void load() });
      setBackups([]);
    }
  }, [t]);

  useEffect(() => {
    void load();
  }, [load]);

  const backUpNow = async () => {
    setBusy("backup");
    try {
      await createBackup();
      showNotice({ title: t("backups.made"), reason: "", info: true });
      await load();
    } catch (error) {
      reportFailure(t("backups.backUpFailed"), error, { retry: () => void backUpNow() });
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
      reportFailure(t("backups.restoreFailed"), error);
    } finally {
      setBusy(null);
    }
  };

  const last = backups?.[0];
  return (
    <Stack gap={6}>
      <Text fw={500}>{t("settings.backups")}</Text>
      <Text size="sm" c="dimmed" data-testid="last-backup">
        {backups === null
          ? t("backups.looking")
          : last
            ? t("backups.last", { when: formatBackupTime(last.created_at) })
            : t("backups.none")}
      </Text>
      <Group gap="xs">
        <Button size="xs" variant="default" leftSection={<HardDriveDownload size={14} />} loading={busy === "backup"}
          onClick={() => void backUpNow()}>
          {t("backups.now")}
        </Button>
        <Button size="xs" variant="default" leftSection={<ArchiveRestore size={14} />} loading={busy === "restore"}
          disabled={!backups || backups.length === 0}
          onClick={() => {
            setChosen(backups?.[0]?.path ?? null);
            setChoosing(true);
          }}>
          {t("backups.restoreMore")}
        </Button>
      </Group>
      <Modal opened={choosing} onClose={() => setChoosing(false)} title={t("backups.restoreTitle")} centered size={460}>
        <Stack>
          <Text size="sm">
            {t("backups.restoreHelp")}
          </Text>
          <ScrollArea.Autosize mah={260}>
            <Radio.Group value={chosen} onChange={setChosen} aria-label={t("settings.backups")}>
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
              {t("common.cancel")}
            </Button>
            <Button disabled={!chosen} onClick={() => void restore()}>
              {t("backups.restore")}
            </Button>
          </Group>
        </Stack>
      </Modal>
    </Stack>
  );
}
