import { useEffect, useState } from "react";
import { Alert, Badge, Button, Code, Divider, Group, Loader, Stack, Text } from "@mantine/core";
import { FilePlus, FolderOpen, RotateCcw, Save } from "lucide-react";
import { backend } from "../storage/backend";
import {
  askYesNo, createNewDbPath, getDbInfo, restartApp, selectExistingDbPath, setDbConfig, type DbInfo,
} from "./databaseClient";

const INITIAL_INFO: DbInfo = { local_path: null, current_path: "", is_default: true };

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Where the drawings are stored, and moving them to another SQLite file.
export function StorageSection({ onClose }: { onClose: () => void }) {
  const native = backend().databaseFile;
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
      .catch(() => alive && setErrorText("Failed to load database configuration"))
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
        "Are you sure you want to reset the database to the default location?",
        "Reset database location",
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
          "Database location has been updated. Would you like to restart Skevo now to apply changes?",
          "Restart required",
          "info",
        );
        if (restart) await restartApp();
      }
      onClose();
    } catch (error) {
      setErrorText(`Failed to save database configuration: ${messageOf(error)}`);
    } finally {
      setIsSaving(false);
    }
  };

  if (isLoading) {
    return (
      <Stack align="center" py="xl">
        <Loader size="lg" aria-label="Loading database settings" />
      </Stack>
    );
  }

  const shownPath = pendingPath ?? (info.current_path || "Default storage");
  const usingDefault = info.is_default && !pendingPath;
  return (
    <>
      <Stack gap="sm">
        <Text size="sm" c="dimmed">
          Configure local drawing storage location
        </Text>
        {errorText ? <Alert color="red" title={errorText} /> : null}
        <Group justify="space-between">
          <Text fw={500}>Current location</Text>
          {info.is_default ? (
            <Badge color="gray" variant="light">
              Default
            </Badge>
          ) : (
            <Badge color="blue" variant="light">
              Custom
            </Badge>
          )}
        </Group>
        <Code block style={{ overflow: "hidden", display: "-webkit-box", WebkitLineClamp: 2, WebkitBoxOrient: "vertical", wordBreak: "break-all" }} data-testid="db-path">
          {shownPath}
        </Code>
        <Text size="sm" c="dimmed">
          {usingDefault ? "Using default app data directory" : "Custom SQLite database location"}
        </Text>
        <Text fw={500}>Actions</Text>
        <Group gap="xs">
          <Button size="xs" variant="default" leftSection={<FolderOpen size={14} />} disabled={!native}
            onClick={() => void choose(selectExistingDbPath, "Failed to select database location")}>
            Open existing…
          </Button>
          <Button size="xs" variant="default" leftSection={<FilePlus size={14} />} disabled={!native}
            onClick={() => void choose(createNewDbPath, "Failed to create database location")}>
            Create new…
          </Button>
          {pendingPath !== null || !info.is_default ? (
            <Button size="xs" variant="subtle" leftSection={<RotateCcw size={14} />} disabled={!native}
              onClick={() => void resetToDefault()}>
              Reset to default
            </Button>
          ) : null}
        </Group>
        {isDirty ? (
          <Alert color="yellow" title="App restart recommended">
            You will be prompted to restart Skevo upon saving your changes.
          </Alert>
        ) : null}
      </Stack>
      <Divider my="md" />
      <Group justify="flex-end" gap="xs">
        <Button variant="default" onClick={onClose}>
          Cancel
        </Button>
        <Button leftSection={<Save size={14} />} loading={isSaving} disabled={!isDirty} onClick={() => void save()}>
          Save changes
        </Button>
      </Group>
    </>
  );
}
