// Sync through a folder: the host's commands. Only the desktop app syncs; a
// browser has no folder to share.

import { invoke, isNativeHost } from "../native/bridge";

export interface SyncDevice {
  id: string;
  name: string;
  // When it last wrote changes to the folder.
  last_sync: string | null;
  // How many of its change files this device has taken in.
  applied: number;
  self: boolean;
}

export interface SyncState {
  folder: string | null;
  device: string;
  devices: SyncDevice[];
  // Drawings with changes not in the folder yet.
  waiting: number;
}

export interface SyncRun {
  written: number;
  applied: number;
  changed: string[];
  // Whether a library (the personal one or a saved one) changed.
  libraries: boolean;
}

export const canSync = isNativeHost;

export const getSyncState = () => invoke<SyncState>("get_sync_state");
export const setSyncFolder = (folder: string | null) => invoke<null>("set_sync_folder", { folder });
export const chooseSyncFolder = () => invoke<string | null>("choose_sync_folder");
export const syncNow = () => invoke<SyncRun>("sync_now");
// Only this device's changes to the folder; nothing here changes.
export const syncSend = () => invoke<{ written: number }>("sync_send");
