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

export function SyncSection() {
  const state = useSync((s) => s.state);
  const running = useSync((s) => s.running);
  const lastSync = useSync((s) => s.lastSync);
  const error = useSync((s) => s.error);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    void refreshSyncState();
  }, []);

  if (!canSync()) {
    return (
      <Stack gap={4}>
        <Title order={3} size="h6">Sync folder</Title>
        <Text size="sm" c="dimmed">Syncing between devices needs the desktop app.</Text>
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
      reportFailure("Failed to set the sync folder", error);
    } finally {
      setBusy(false);
    }
  };
  const choose = () => change(async () => (await chooseSyncFolder()) ?? undefined);

  const folder = state?.folder ?? null;
  return (
    <Stack gap="xs">
      <Title order={3} size="h6">Sync folder</Title>
      <Text size="sm" c="dimmed">
        A folder that your own sync program (Syncthing, Nextcloud, a network share) carries to your other devices.
        Skevo keeps its changes there; the database itself stays here.
      </Text>
      {folder ? <Code block>{folder}</Code> : <Text size="sm">Not syncing</Text>}
      <Group gap="xs">
        <Button size="xs" variant="light" leftSection={<FolderSync size={14} />} loading={busy} onClick={() => void choose()}>
          {folder ? "Choose another folder…" : "Choose folder…"}
        </Button>
        {folder ? (
          <>
            <Button size="xs" variant="light" leftSection={<RefreshCw size={14} />} loading={running} onClick={() => void requestSync()}>
              Sync now
            </Button>
            <Button size="xs" variant="subtle" color="red" leftSection={<X size={14} />} onClick={() => void change(async () => null)}>
              Stop syncing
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
        <Table withRowBorders={false} verticalSpacing={2} aria-label="Devices">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Device</Table.Th>
              <Table.Th>Last change sent</Table.Th>
              <Table.Th>Changes waiting</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {state.devices.map((device) => (
              <Table.Tr key={device.id}>
                <Table.Td>{`${device.name || device.id.slice(0, 8)}${device.self ? " (this device)" : ""}`}</Table.Td>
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
      return `The clock of ${problem.device} is more than a day ahead. Its changes are taken in, and later changes made here still count; set its clock right.`;
    case "waiting":
      return `Waiting since ${formatUpdatedAt(problem.since)} for ${problem.file.split("/").pop()} from ${problem.device}: ${problem.reason}. Nothing after it is taken in until it arrives whole.`;
    case "new_device":
      return `This database was ${problem.reason === "copied" ? "copied or moved" : "restored or copied"}, so it syncs as a new device (it was ${problem.previous}). Nothing was lost.`;
  }
}

// The line the settings and the sidebar's indicator show.
export function syncStatusText(error: string | null, lastSync: string | null, waiting: number): string {
  if (error) return `Sync failed: ${error}`;
  const parts = [lastSync ? `Last synced: ${formatUpdatedAt(lastSync)}` : "Not synced yet"];
  if (waiting > 0) parts.push(waiting === 1 ? "1 drawing waiting" : `${waiting} drawings waiting`);
  return parts.join(" · ");
}
