// "Sync folder" in the settings: the folder that carries the drawings to the
// user's other devices (kept in step by their own sync program), the devices
// seen there, and "Sync now".

import { useEffect, useState } from "react";
import { Button, Code, Group, Stack, Table, Text, Title } from "@mantine/core";
import { FolderSync, RefreshCw, X } from "lucide-react";
import { formatUpdatedAt } from "../ui/dates";
import { reportFailure } from "../ui/notices";
import { canSync, chooseSyncFolder, setSyncFolder, type SyncProblem } from "./syncClient";
import { refreshSyncState, requestSync, useSync } from "./SyncStore";
import { t as translate, useT } from "../i18n/catalogue";
import { reasonText } from "../i18n/hostTexts";

export function SyncSection() {
  const state = useSync((s) => s.state);
  const running = useSync((s) => s.running);
  const lastSync = useSync((s) => s.lastSync);
  const error = useSync((s) => s.error);
  const [busy, setBusy] = useState(false);
  const t = useT();

  useEffect(() => {
    void refreshSyncState();
  }, []);

  if (!canSync()) {
    return (
      <Stack gap={4}>
        <Title order={3} size="h6">{t("sync.folder")}</Title>
        <Text size="sm" c="dimmed">{t("sync.desktopOnly")}</Text>
      </Stack>
    );
  }

  // `pick` answers the folder, null to stop syncing, or undefined when the
  // user cancelled.
  const change = async (pick: () => Promise<string | null | undefined>) => {
    setBusy(true);
    try {
      const folder = await pick();
      if (folder === undefined) return;
      await setSyncFolder(folder);
      await refreshSyncState();
      if (folder) await requestSync();
    } catch (error) {
      reportFailure(t("sync.setFailed"), error);
    } finally {
      setBusy(false);
    }
  };
  const choose = () => change(async () => (await chooseSyncFolder()) ?? undefined);

  const folder = state?.folder ?? null;
  return (
    <Stack gap="xs">
      <Title order={3} size="h6">{t("sync.folder")}</Title>
      <Text size="sm" c="dimmed">
        {t("sync.intro")}
      </Text>
      {folder ? <Code block>{folder}</Code> : <Text size="sm">{t("sync.notSyncing")}</Text>}
      <Group gap="xs">
        <Button size="xs" variant="light" leftSection={<FolderSync size={14} />} loading={busy} onClick={() => void choose()}>
          {folder ? t("sync.chooseAnother") : t("sync.choose")}
        </Button>
        {folder ? (
          <>
            <Button size="xs" variant="light" leftSection={<RefreshCw size={14} />} loading={running} onClick={() => void requestSync()}>
              {t("sync.now")}
            </Button>
            <Button size="xs" variant="subtle" color="red" leftSection={<X size={14} />} onClick={() => void change(async () => null)}>
              {t("sync.stop")}
            </Button>
          </>
        ) : null}
      </Group>
      {folder ? (
        <Text size="sm" c={error ? "red" : "dimmed"} data-testid="sync-status">
          {syncStatusText(error, lastSync, state?.waiting ?? 0)}
        </Text>
      ) : null}
      {folder && state?.problems?.length ? (
        <Stack gap={2} data-testid="sync-problems">
          {state.problems.map((problem, i) => (
            <Text key={i} size="sm" c="orange">{syncProblemText(problem)}</Text>
          ))}
        </Stack>
      ) : null}
      {folder && state && state.devices.length > 0 ? (
        <Table withRowBorders={false} verticalSpacing={2} aria-label={t("sync.devices")}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("sync.device")}</Table.Th>
              <Table.Th>{t("sync.lastSent")}</Table.Th>
              <Table.Th>{t("sync.waitingColumn")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {state.devices.map((device) => (
              <Table.Tr key={device.id}>
                <Table.Td>{device.self ? t("sync.thisDevice", { name: device.name || device.id.slice(0, 8) }) : device.name || device.id.slice(0, 8)}</Table.Td>
                <Table.Td>{device.last_sync ? formatUpdatedAt(device.last_sync) : "—"}</Table.Td>
                <Table.Td>{device.self ? "—" : String(device.waiting ?? 0)}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      ) : null}
    </Stack>
  );
}

// A problem in plain words.
export function syncProblemText(problem: SyncProblem): string {
  switch (problem.kind) {
    case "clock":
      return translate("sync.problem.clock", { device: problem.device });
    case "waiting":
      return translate("sync.problem.waiting", {
        since: formatUpdatedAt(problem.since),
        file: problem.file.split("/").pop(),
        device: problem.device,
        reason: reasonText(problem.reason),
      });
    case "new_device":
      return translate(problem.reason === "copied" ? "sync.problem.copied" : "sync.problem.restored", { previous: problem.previous });
  }
}

// The line the settings and the sidebar's indicator show.
export function syncStatusText(error: string | null, lastSync: string | null, waiting: number): string {
  if (error) return translate("sync.failedWith", { reason: reasonText(error) });
  const parts = [lastSync ? translate("sync.lastSynced", { when: formatUpdatedAt(lastSync) }) : translate("sync.notYet")];
  if (waiting > 0) parts.push(translate("sync.waiting", { count: waiting }));
  return parts.join(" · ");
}
