// The sidebar's sync indicator: shown while a sync folder is set. It says
// "Synced", "Syncing…" or what stands in the way (a failed run, a file
// waited for, a clock ahead); a click syncs now.

import { ActionIcon, Tooltip } from "@mantine/core";
import { CloudAlert, CloudCheck, CloudUpload, RefreshCw } from "lucide-react";
import { syncProblemText } from "./SyncSection";
import { requestSync, useSync } from "./SyncStore";

export function SyncIndicator() {
  const folder = useSync((s) => s.state?.folder ?? null);
  const waiting = useSync((s) => s.state?.waiting ?? 0);
  const problem = useSync((s) => s.state?.problems?.find((p) => p.kind !== "new_device") ?? null);
  const running = useSync((s) => s.running);
  const error = useSync((s) => s.error);
  if (!folder) return null;
  const text = error
    ? `Sync failed: ${error}`
    : problem
      ? syncProblemText(problem)
      : running
        ? "Syncing…"
        : waiting > 0
          ? `Synced · ${waiting === 1 ? "1 drawing waiting" : `${waiting} drawings waiting`}`
          : "Synced";
  const Icon = error || problem ? CloudAlert : running ? RefreshCw : waiting > 0 ? CloudUpload : CloudCheck;
  return (
    <Tooltip label={text} multiline maw={280}>
      <ActionIcon
        variant="subtle"
        size="sm"
        color={error ? "red" : problem ? "orange" : undefined}
        aria-label={text}
        data-testid="sync-indicator"
        onClick={() => void requestSync()}
      >
        <Icon size={16} />
      </ActionIcon>
    </Tooltip>
  );
}
