import { useEffect, useState } from "react";
import { Alert, Badge, Button, Code, Divider, Group, Loader, Stack, Text } from "@mantine/core";
import { FilePlus, FolderOpen, RotateCcw, Save } from "lucide-react";
import { backend } from "../storage/backend";
import {
  askYesNo, createNewDbPath, getDbInfo, restartApp, selectExistingDbPath, setDbConfig, type DbInfo,
} from "./databaseClient";
import { useT } from "../i18n/catalogue";

const INITIAL_INFO: DbInfo = { local_path: null, current_path: "", is_default: true };

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Where the drawings are stored, and moving them to another SQLite file.
export function StorageSection({ onClose }: { onClose: () => void }) {
  const native = backend().databaseFile;
  const t = useT();
  const [info, setInfo] = useState<DbInfo>(INITIAL_INFO);
  const [pendingPath, setPendingPath] = useState<string | null>(null);
  const [isDirty, setIsDirty] = useState(false);
  const [isLoading, setIsLoading] = useState(true);
  const [isSaving, setIsSaving] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    getDbInfo()
      .then((answer) => {
        if (!alive) return;
        setInfo(answer);
        setPendingPath(answer.local_path);
        setIsDirty(false);
      })
      .catch(() => alive && setErrorText(t("storage.loadFailed")))
      .finally(() => alive && setIsLoading(false));
    return () => {
      alive = false;
    };
  }, []);

  const choose = async (pick: () => Promise<string>, failure: string) => {
    try {
      const path = await pick();
      if (path) {
        setPendingPath(path);
        setIsDirty(true);
      }
    } catch {
      setErrorText(failure);
    }
  };

  const resetToDefault = async () => {
    if (native) {
      const yes = await askYesNo(
        t("storage.resetQuestion"),
        t("storage.resetTitle"),
        "warning",
      ).catch(() => false);
      if (!yes) return;
    }
    setPendingPath(null);
    setIsDirty(true);
  };

  const save = async () => {
    setIsSaving(true);
    setErrorText(null);
    try {
      const answer = await setDbConfig({ local_path: pendingPath });
      setInfo(answer);
      setIsDirty(false);
      if (native) {
        const restart = await askYesNo(
          t("storage.restartQuestion"),
          t("storage.restartTitle"),
          "info",
        );
        if (restart) await restartApp();
      }
      onClose();
    } catch (error) {
      setErrorText(t("storage.saveFailed", { reason: messageOf(error) }));
    } finally {
      setIsSaving(false);
    }
  };

  if (isLoading) {
    return (
      <Stack align="center" py="xl">
        <Loader size="lg" aria-label={t("storage.loading")} />
      </Stack>
    );
  }

  const shownPath = pendingPath ?? (info.current_path || t("storage.defaultStorage"));
  const usingDefault = info.is_default && !pendingPath;
  return (
    <>
      <Stack gap="sm">
        <Text size="sm" c="dimmed">
          {t("storage.intro")}
        </Text>
        {errorText ? <Alert color="red" title={errorText} /> : null}
        <Group justify="space-between">
          <Text fw={500}>{t("storage.current")}</Text>
          {info.is_default ? (
            <Badge color="gray" variant="light">
              {t("storage.default")}
            </Badge>
          ) : (
            <Badge color="blue" variant="light">
              {t("storage.custom")}
            </Badge>
          )}
        </Group>
        <Code block style={{ overflow: "hidden", display: "-webkit-box", WebkitLineClamp: 2, WebkitBoxOrient: "vertical", wordBreak: "break-all" }} data-testid="db-path">
          {shownPath}
        </Code>
        <Text size="sm" c="dimmed">
          {usingDefault ? t("storage.usingDefault") : t("storage.usingCustom")}
        </Text>
        <Text fw={500}>{t("workspace.columnActions")}</Text>
        <Group gap="xs">
          <Button size="xs" variant="default" leftSection={<FolderOpen size={14} />} disabled={!native}
            onClick={() => void choose(selectExistingDbPath, t("storage.selectFailed"))}>
            {t("storage.openExisting")}
          </Button>
          <Button size="xs" variant="default" leftSection={<FilePlus size={14} />} disabled={!native}
            onClick={() => void choose(createNewDbPath, t("storage.createFailed"))}>
            {t("storage.createNew")}
          </Button>
          {pendingPath !== null || !info.is_default ? (
            <Button size="xs" variant="subtle" leftSection={<RotateCcw size={14} />} disabled={!native}
              onClick={() => void resetToDefault()}>
              {t("storage.reset")}
            </Button>
          ) : null}
        </Group>
        {isDirty ? (
          <Alert color="yellow" title={t("storage.restartRecommended")}>
            {t("storage.restartHelp")}
          </Alert>
        ) : null}
      </Stack>
      <Divider my="md" />
      <Group justify="flex-end" gap="xs">
        <Button variant="default" onClick={onClose}>
          {t("common.cancel")}
        </Button>
        <Button leftSection={<Save size={14} />} loading={isSaving} disabled={!isDirty} onClick={() => void save()}>
          {t("storage.save")}
        </Button>
      </Group>
    </>
  );
}
