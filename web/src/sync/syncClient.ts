// Sync through a folder: the host's commands. Only the desktop app syncs; a
// browser has no folder to share.

import { invoke } from "../native/bridge";
import { desktopShell } from "../native/desktop";

export type { SyncDevice, SyncKept, SyncProblem, SyncRun, SyncState } from "../native/wire";

export const canSync = (): boolean => desktopShell() !== null;

export const getSyncState = () => invoke("get_sync_state");
export const setSyncFolder = (folder: string | null) => invoke("set_sync_folder", { folder });
export const chooseSyncFolder = () => invoke("choose_sync_folder");
export const syncNow = () => invoke("sync_now");
// Only this device's changes to the folder; nothing here changes.
export const syncSend = () => invoke("sync_send");
