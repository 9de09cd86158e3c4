// The sidebar's sync indicator: shown while a sync folder is set, with the
// last sync, what waits to go out, or why the last run failed.

import { ActionIcon, Tooltip } from "@mantine/core";
import { CloudAlert, CloudCheck, CloudUpload } from "lucide-react";
import { useSync } from "./SyncStore";
import { syncStatusText } from "./SyncSection";
import { runSync } from "./SyncStore";

export function SyncIndicator() {
  const folder = useSync((s) => s.state?.folder ?? null);
  const waiting = useSync((s) => s.state?.waiting ?? 0);
  const lastSync = useSync((s) => s.lastSync);
  const error = useSync((s) => s.error);
  if (!folder) return null;
  const text = syncStatusText(error, lastSync, waiting);
  const Icon = error ? CloudAlert : waiting > 0 ? CloudUpload : CloudCheck;
  return (
    <Tooltip label={text} multiline maw={280}>
      <ActionIcon variant="subtle" size="sm" color={error ? "red" : undefined} aria-label={text} data-testid="sync-indicator" onClick={() => void runSync()}>
        <Icon size={16} />
      </ActionIcon>
    </Tooltip>
  );
}
