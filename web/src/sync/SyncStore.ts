// Sync with the folder set in the settings: the folder is looked at every few
// seconds and soon after a drawing changes, never while a run is going on.
// What other devices changed reaches the lists and the open drawing.

import { createStore, useStore } from "zustand";
import { SYNC_AFTER_CHANGE_MS, SYNC_EVERY_MS } from "../constants";
import { duringSync, editorStore, flushPendingSave, takeSyncedContent } from "../editor/EditorStore";
import { notifyCanvasUpdated, onCanvasUpdated } from "../storage/events";
import { notifyLibraryConfigUpdated, notifyUserLibrarySynced } from "../libraries/libraryEvents";
import { flushUserLibraries } from "../libraries/UserLibrarySync";
import { clearNotice, reportFailure, showNotice } from "../ui/notices";
import { errorMessage } from "../ui/withTimeout";
import { canSync, getSyncState, syncNow, syncSend, type SyncState } from "./syncClient";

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
    reportFailure("Failed to read the sync settings", error, { key: NOTICE_KEY });
  }
}

let announcing = false;

// One run; a failure (folder missing, read-only or full) is shown once and
// cleared by the next run that works. Changes wait in the database meanwhile.
export async function runSync(): Promise<void> {
  if (!canSync() || get().running || !get().state?.folder) return;
  set({ running: true });
  try {
    // The open drawing's edits are stored first, so that the merge sees them.
    // Sending them (the folder may be slow) holds up nothing; saves wait only
    // while other devices' changes are taken in, until what changed is shown.
    await flushPendingSave(editorStore.getState().canvasData?.id);
    await flushUserLibraries();
    await syncSend();
    const run = await duringSync(async () => {
      const answer = await syncNow();
      for (const id of answer.changed) await takeSyncedContent(id);
      return answer;
    });
    set({ lastSync: new Date().toISOString(), error: null });
    clearNotice(NOTICE_KEY);
    for (const kept of run.kept ?? []) {
      showNotice({
        key: `sync-kept-${kept.id}`,
        info: true,
        title: `Kept "${kept.title}": changed on this device after it was deleted on ${kept.device}`,
        reason: "It is in the Trash, with its versions.",
      });
    }
    if (run.libraries) {
      notifyLibraryConfigUpdated();
      notifyUserLibrarySynced();
    }
    if (run.changed.length > 0) {
      announcing = true;
      try {
        notifyCanvasUpdated();
      } finally {
        announcing = false;
      }
    }
  } catch (error) {
    const text = errorMessage(error) ?? "sync failed";
    if (get().error !== text) reportFailure("Failed to sync", error, { key: NOTICE_KEY, retry: () => void runSync() });
    set({ error: text });
  } finally {
    set({ running: false });
    await refreshSyncState();
  }
}

// Starts the runs for the life of the page; answers the stop.
export function startSyncRunner(): () => void {
  if (!canSync()) return () => undefined;
  void refreshSyncState().then(runSync);
  const every = window.setInterval(() => void runSync(), SYNC_EVERY_MS);
  let soon = 0;
  const runSoon = () => {
    window.clearTimeout(soon);
    soon = window.setTimeout(() => void runSync(), SYNC_AFTER_CHANGE_MS);
  };
  const stopListening = onCanvasUpdated(() => {
    if (!announcing) runSoon();
  });
  // A save of the open drawing.
  const stopWatching = editorStore.subscribe((now, before) => {
    if (now.saveStatus === "saved" && before.saveStatus === "saving") runSoon();
  });
  return () => {
    window.clearInterval(every);
    window.clearTimeout(soon);
    stopListening();
    stopWatching();
  };
}
