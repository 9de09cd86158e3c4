// Sync with the folder set in the settings. The host runs it (soon after a
// write, and every few seconds); the page follows the runs' reports and
// takes in what they changed: the lists, the open drawing, the libraries.

import { createStore, useStore } from "zustand";
import { SYNC_RETRY_MS } from "../constants";
import { editorStore, takeSyncedContent } from "../editor/EditorStore";
import { notifyCanvasUpdated } from "../storage/events";
import { notifyLibraryConfigUpdated, notifyUserLibrarySynced } from "../libraries/libraryEvents";
import { flushUserLibraries } from "../libraries/UserLibrarySync";
import { clearNotice, reportFailure, showNotice } from "../ui/notices";
import { errorMessage } from "../ui/withTimeout";
import { canSync, getSyncState, syncNow, waitForRuns, type SyncReport, type SyncState } from "./syncClient";
import { noteLatestRun } from "../storage/syncBase";
import { t } from "../i18n/catalogue";

export interface SyncStatus {
  state: SyncState | null;
  // When the last run ended well (ISO time), and the failure of the last run.
  lastSync: string | null;
  error: string | null;
  running: boolean;
}

export const syncStore = createStore<SyncStatus>(() => ({ state: null, lastSync: null, error: null, running: false }));
export const useSync = <T>(pick: (status: SyncStatus) => T): T => useStore(syncStore, pick);

const set = (partial: Partial<SyncStatus>) => syncStore.setState(partial);
const get = () => syncStore.getState();
const NOTICE_KEY = "sync";

export async function refreshSyncState(): Promise<void> {
  if (!canSync()) return;
  try {
    set({ state: await getSyncState() });
  } catch (error) {
    reportFailure(t("sync.readFailed"), error, { key: NOTICE_KEY });
  }
}

// A run now (the "Sync now" button, a folder just chosen). Its report comes
// as every run's does; a failure is shown from there.
export async function requestSync(): Promise<void> {
  if (!canSync() || get().running || !get().state?.folder) return;
  set({ running: true });
  try {
    // The personal library's last change is stored first, so that it goes.
    await flushUserLibraries();
    await syncNow();
  } catch {
    // Reported with the run.
  } finally {
    set({ running: false });
  }
}

// One run's report: a failure (folder missing, read-only or full) is shown
// once and cleared by the next run that works; changes wait in the
// database meanwhile.
export async function takeReport(report: SyncReport): Promise<void> {
  if (report.error !== null || !report.result) {
    const text = report.error ?? "sync failed";
    if (get().error !== text) reportFailure(t("sync.failed"), new Error(text), { key: NOTICE_KEY, retry: () => void requestSync() });
    set({ error: text });
    return;
  }
  const run = report.result;
  for (const id of run.changed) await takeSyncedContent(id, report.run);
  set({ lastSync: new Date().toISOString(), error: null });
  clearNotice(NOTICE_KEY);
  for (const kept of run.kept ?? []) {
    showNotice({
      key: `sync-kept-${kept.id}`,
      info: true,
      title: t("sync.kept", { title: kept.title, device: kept.device }),
      reason: t("sync.keptReason"),
    });
  }
  if (run.libraries) {
    notifyLibraryConfigUpdated();
    notifyUserLibrarySynced();
  }
  // Folders are listed with the drawings: both are read again.
  if (run.changed.length > 0 || run.folders) notifyCanvasUpdated();
}

// Follows the host's runs for the life of the page; answers the stop.
export function startSyncRunner(): () => void {
  if (!canSync()) return () => undefined;
  let stopped = false;
  void (async () => {
    await refreshSyncState();
    let after = -1;
    while (!stopped) {
      try {
        const reports = await waitForRuns(after);
        if (stopped) return;
        if (after >= 0 && reports.missed) {
          // Too far behind to know what changed: everything is read again.
          const open = editorStore.getState().canvasData?.id;
          if (open) await takeSyncedContent(open, reports.latest);
          notifyCanvasUpdated();
          notifyLibraryConfigUpdated();
          notifyUserLibrarySynced();
        }
        for (const report of reports.runs) await takeReport(report);
        after = reports.latest;
        noteLatestRun(after);
        if (reports.runs.length > 0) await refreshSyncState();
      } catch (error) {
        // The host did not answer (it is closing, or busy starting): asked
        // again after a pause.
        console.warn("sync reports:", errorMessage(error));
        await new Promise((resolve) => setTimeout(resolve, SYNC_RETRY_MS));
      }
    }
  })();
  return () => {
    stopped = true;
  };
}
