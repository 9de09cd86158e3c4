// The shapes the desktop host answers with, as they come over the bridge;
// the typed client (./calls) names them. The store's modules turn records
// into their own types.

export type RawRecord = Record<string, unknown>;

// A picture as the host stores and answers it (the editor's form).
export interface WireFile {
  id: string;
  mimeType: string;
  dataURL: string;
  created: number;
}

export interface PreviewRecord {
  id: string;
  image: string;
}

// A folder, with the number of drawings directly in it (and, in the trash,
// when it went there).
export interface FolderRecord {
  id: string;
  name: string;
  parent_id: string | null;
  created_at: string;
  updated_at: string;
  drawing_count: number;
  deleted_at?: string;
}

// Where the drawings are kept, with what stands in the way of using it.
export interface DatabaseInfo {
  local_path: string | null;
  current_path: string;
  is_default: boolean;
  problem?: string | null;
  read_only?: string | null;
  warnings?: string[];
}

export interface DatabaseBackup {
  path: string;
  created_at: string;
  bytes: number;
}

export interface DbConfig {
  local_path: string | null;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface SyncDevice {
  id: string;
  name: string;
  // When it last wrote changes to the folder.
  last_sync: string | null;
  // How many of its change files this device has taken in, and how many
  // in the folder it has not yet.
  applied: number;
  waiting?: number;
  self: boolean;
}

// What stands in the way of sync: a device whose clock is more than a day
// ahead, a file of another device waited for, or this database having
// become a new device (it was copied, moved or restored).
export type SyncProblem =
  | { kind: "clock"; device: string; stamp: string }
  | { kind: "waiting"; device: string; file: string; reason: string; since: string }
  | { kind: "new_device"; previous: string; reason: string; at: string };

export interface SyncState {
  folder: string | null;
  device: string;
  devices: SyncDevice[];
  problems?: SyncProblem[];
  // Drawings with changes not in the folder yet.
  waiting: number;
}

// A drawing another device deleted for good and this one kept, since it
// changed here after that device last saw it.
export interface SyncKept {
  id: string;
  title: string;
  device: string;
}

export interface SyncRun {
  written: number;
  applied: number;
  changed: string[];
  kept?: SyncKept[];
  // Whether a folder changed.
  folders?: boolean;
  // Whether a library (the personal one or a saved one) changed.
  libraries: boolean;
}

// What one of the host's sync runs did: its answer, or its error.
export interface SyncReport {
  run: number;
  error: string | null;
  result: SyncRun | null;
}

export interface SyncReports {
  runs: SyncReport[];
  // The newest run that ended; `missed` when reports after the one asked
  // from are no longer kept.
  latest: number;
  missed: boolean;
}

// Whether this build has an updater, and whether it can install here.
export interface UpdaterStatusAnswer {
  built: boolean;
  installable: boolean;
  reason: string | null;
}

// The updater's answer: nothing, or the newer release.
export interface UpdaterAnswer {
  available?: boolean;
  version?: string;
  body?: string | null;
  installable?: boolean;
  reason?: string | null;
}
