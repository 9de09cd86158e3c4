// The open drawing's earlier versions: when, why or under what name, how many
// elements; "Restore" brings one back (what is shown now is kept first), and
// "Save version" keeps the present state, with a name if one is given.

import { useCallback, useEffect, useState } from "react";
import { Badge, Button, Drawer, Group, Loader, ScrollArea, Stack, Text, TextInput } from "@mantine/core";
import { RotateCcw, Save } from "lucide-react";
import { flushPendingSave, restoreVersionInEditor } from "./EditorStore";
import * as storage from "../storage/storage";
import { listVersions, saveVersion, type VersionReason, type VersionSummary } from "../storage/versions";
import { reportFailure, showNotice } from "../ui/notices";

const REASON_TEXT: Record<VersionReason, string> = {
  opened: "When opened",
  autosave: "While editing",
  import: "Before an import",
  restore: "Before a restore",
  manual: "Saved version",
};

const timeFormat = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

export function formatVersionTime(text: string): string {
  const time = new Date(text);
  return Number.isNaN(time.getTime()) ? "" : timeFormat.format(time);
}

export function HistoryPanel({ id, opened, onClose }: { id: string; opened: boolean; onClose: () => void }) {
  const [list, setList] = useState<VersionSummary[] | null>(null);
  const [name, setName] = useState("");
  const [busy, setBusy] = useState<number | "save" | null>(null);

  const load = useCallback(async () => {
    try {
      setList(await listVersions(id));
    } catch (error) {
      reportFailure("Failed to load the drawing's history", error, { key: `history-${id}`, retry: () => void load() });
      setList((current) => current ?? []);
    }
  }, [id]);

  useEffect(() => {
    if (opened) void load();
  }, [opened, load]);

  const keep = async () => {
    setBusy("save");
    try {
      // The version holds what the editor shows, so that is written first.
      await flushPendingSave(id);
      await storage.writesDone(id);
      await saveVersion(id, name.trim() || null);
      setName("");
      showNotice({ title: "Version saved", reason: name.trim(), info: true });
      await load();
    } catch (error) {
      reportFailure("Failed to save a version", error, { retry: () => void keep() });
    } finally {
      setBusy(null);
    }
  };

  const restore = async (versionId: number) => {
    setBusy(versionId);
    try {
      if (await restoreVersionInEditor(id, versionId)) {
        showNotice({ title: "Version restored", reason: "The state before it is kept in the history.", info: true });
        await load();
      }
    } finally {
      setBusy(null);
    }
  };

  return (
    <Drawer opened={opened} onClose={onClose} position="right" size={360} title="History">
      <Stack gap="sm">
        <Group gap="xs" wrap="nowrap" align="flex-end">
          <TextInput
            style={{ flex: 1 }}
            size="xs"
            label="Version name (optional)"
            value={name}
            onChange={(event) => setName(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") void keep();
            }}
          />
          <Button size="xs" leftSection={<Save size={14} />} loading={busy === "save"} onClick={() => void keep()}>
            Save version
          </Button>
        </Group>
        {list === null ? (
          <Loader size="sm" />
        ) : list.length === 0 ? (
          <Text size="sm" c="dimmed">
            No earlier versions yet. Versions are kept when the drawing is opened, every 10 minutes while you edit, and
            before an import or a restore.
          </Text>
        ) : (
          <ScrollArea.Autosize mah="calc(100vh - 160px)">
            <Stack gap={6} data-testid="version-list">
              {list.map((version) => (
                <Group
                  key={version.versionId}
                  justify="space-between"
                  wrap="nowrap"
                  p={6}
                  style={{ border: "1px solid var(--color-border)", borderRadius: 6 }}
                  data-testid="version"
                >
                  <Stack gap={0} style={{ minWidth: 0 }}>
                    <Text size="sm" fw={500} truncate>
                      {version.name ?? REASON_TEXT[version.reason] ?? version.reason}
                    </Text>
                    <Group gap={6}>
                      <Text size="xs" c="dimmed">
                        {formatVersionTime(version.createdAt)}
                      </Text>
                      <Badge size="xs" variant="light" color="gray">
                        {version.elementCount} {version.elementCount === 1 ? "element" : "elements"}
                      </Badge>
                    </Group>
                  </Stack>
                  <Button
                    size="xs"
                    variant="light"
                    leftSection={<RotateCcw size={14} />}
                    loading={busy === version.versionId}
                    disabled={busy !== null && busy !== version.versionId}
                    onClick={() => void restore(version.versionId)}
                  >
                    Restore
                  </Button>
                </Group>
              ))}
            </Stack>
          </ScrollArea.Autosize>
        )}
      </Stack>
    </Drawer>
  );
}
