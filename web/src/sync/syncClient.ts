// Sync through a folder: the host's commands. Only the desktop app syncs; a
// browser has no folder to share.

import { invoke } from "../native/bridge";
import { desktopShell } from "../native/desktop";

export type { SyncDevice, SyncKept, SyncProblem, SyncReport, SyncReports, SyncRun, SyncState } from "../native/wire";

export const canSync = (): boolean => desktopShell() !== null;

export const getSyncState = () => invoke("get_sync_state");
export const setSyncFolder = (folder: string | null) => invoke("set_sync_folder", { folder });
export const chooseSyncFolder = () => invoke("choose_sync_folder");
// A run now; the host runs them on its own too.
export const syncNow = () => invoke("sync_now");
// The reports of the runs after `after`, once there is one (or after a
// while, with none); -1 answers at once where the runs are.
export const waitForRuns = (after: number) => invoke("sync_wait", { after });
