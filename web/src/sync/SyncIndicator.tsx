// The sidebar's sync indicator: shown while a sync folder is set. It says
// "Synced", "Syncing…" or what stands in the way (a failed run, a file
// waited for, a clock ahead); a click syncs now.

import { ActionIcon, Tooltip } from "@mantine/core";
import { CloudAlert, CloudCheck, CloudUpload, RefreshCw } from "lucide-react";
import { syncProblemText } from "./SyncSection";
import { requestSync, useSync } from "./SyncStore";
import { useT } from "../i18n/catalogue";
import { reasonText } from "../i18n/hostTexts";

export function SyncIndicator() {
  const folder = useSync((s) => s.state?.folder ?? null);
  const waiting = useSync((s) => s.state?.waiting ?? 0);
  const problem = useSync((s) => s.state?.problems?.find((p) => p.kind !== "new_device") ?? null);
  const running = useSync((s) => s.running);
  const error = useSync((s) => s.error);
  const t = useT();
  if (!folder) return null;
  const text = error
    ? t("sync.failedWith", { reason: reasonText(error) })
    : problem
      ? syncProblemText(problem)
      : running
        ? t("sync.syncing")
        : waiting > 0
          ? `${t("sync.synced")} · ${t("sync.waiting", { count: waiting })}`
          : t("sync.synced");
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
