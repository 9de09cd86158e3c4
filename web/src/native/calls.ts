// Every call into the desktop host with its arguments and answer, written
// from the host's call registry (host/registry.cpp) by the test that keeps
// the two equal: run it with SKEVO_WRITE_CLIENT=1 to write this file anew.

import type {
  DatabaseBackup, DatabaseInfo, DbConfig, FileFilter, FolderRecord, PreviewRecord, RawRecord, SyncReports, SyncRun,
  SyncState, UpdaterAnswer, UpdaterStatusAnswer, WireFile,
} from "./wire";

export interface HostCommands {
  list_canvases: { args: { [key: string]: never }; answer: RawRecord[] };
  list_canvas_summaries: { args: { [key: string]: never }; answer: RawRecord[] };
  load_canvas: { args: { id: string }; answer: RawRecord | null };
  create_canvas: { args: { title: string; folder_id?: string | null }; answer: RawRecord };
  save_canvas: { args: { id: string; elements: unknown[]; appState: unknown; synced?: number }; answer: null };
  update_canvas_title: { args: { id: string; title: string }; answer: null };
  delete_canvas: { args: { id: string }; answer: null };
  set_canvas_pinned: { args: { id: string; pinned: boolean }; answer: null };
  duplicate_canvas: { args: { id: string }; answer: RawRecord };
  save_canvas_preview: { args: { id: string; image: string }; answer: null };
  load_canvas_previews: { args: { ids: string[] }; answer: PreviewRecord[] };
  search_canvases: { args: { query: string }; answer: RawRecord[] };
  trash_canvas: { args: { id: string }; answer: null };
  restore_canvas: { args: { id: string }; answer: null };
  list_trashed_canvases: { args: { [key: string]: never }; answer: RawRecord[] };
  empty_trash: { args: { [key: string]: never }; answer: number };
  create_folder: { args: { name: string; parent_id: string | null }; answer: FolderRecord };
  rename_folder: { args: { id: string; name: string }; answer: null };
  move_folder: { args: { id: string; parent_id: string | null }; answer: null };
  list_folders: { args: { [key: string]: never }; answer: FolderRecord[] };
  move_canvases: { args: { ids: string[]; folder_id: string | null }; answer: number };
  trash_folder: { args: { id: string }; answer: null };
  restore_folder: { args: { id: string }; answer: null };
  list_trashed_folders: { args: { [key: string]: never }; answer: FolderRecord[] };
  import_folder: { args: { path: string; folder_id?: string | null }; answer: { drawings: number; folders: number; skipped: { path: string; reason: string }[] } };
  list_canvas_versions: { args: { id: string }; answer: RawRecord[] };
  load_canvas_version: { args: { id: string; version_id: number }; answer: RawRecord };
  restore_canvas_version: { args: { id: string; version_id: number }; answer: null };
  save_canvas_version: { args: { id: string; name: string | null }; answer: number };
  keep_canvas_version: { args: { id: string; reason: string }; answer: number | null };
  create_backup: { args: { [key: string]: never }; answer: string };
  list_backups: { args: { [key: string]: never }; answer: DatabaseBackup[] };
  restore_backup: { args: { path: string }; answer: DatabaseInfo };
  get_saved_libraries: { args: { [key: string]: never }; answer: unknown };
  save_library: { args: { library: Record<string, unknown> }; answer: null };
  save_library_content: { args: { id: string; itemNames: unknown; items: unknown }; answer: null };
  remove_saved_library: { args: { id: string }; answer: null };
  get_user_library: { args: { [key: string]: never }; answer: unknown };
  set_user_library: { args: { items: unknown[] }; answer: null };
  save_files: { args: { files: WireFile[] }; answer: null };
  load_files: { args: { ids: string[] }; answer: WireFile[] };
  missing_files: { args: { ids: string[] }; answer: string[] };
  set_sync_folder: { args: { folder: string | null }; answer: null };
  choose_sync_folder: { args: { [key: string]: never }; answer: string | null };
  sync_now: { args: { [key: string]: never }; answer: SyncRun };
  sync_send: { args: { [key: string]: never }; answer: { written: number } };
  get_sync_state: { args: { [key: string]: never }; answer: SyncState };
  sync_wait: { args: { after: number }; answer: SyncReports };
  get_db_info: { args: { [key: string]: never }; answer: DatabaseInfo };
  get_db_config: { args: { [key: string]: never }; answer: DbConfig };
  set_db_config: { args: { config: DbConfig }; answer: DatabaseInfo };
  select_local_db_path: { args: { [key: string]: never }; answer: string | null };
  create_new_db_path: { args: { [key: string]: never }; answer: string | null };
}

export interface HostServices {
  "dialog.open": { args: { title?: string; filters?: FileFilter[] }; answer: string | null };
  "dialog.save": { args: { title?: string; filters?: FileFilter[]; defaultPath?: string }; answer: string | null };
  "dialog.message": { args: { title?: string; message?: string; kind?: string; buttons?: string }; answer: boolean | null };
  "fs.read_text_file": { args: { path: string }; answer: string };
  "fs.read_file": { args: { path: string }; answer: string };
  "fs.write_text_file": { args: { path: string; contents: string }; answer: null };
  "fs.write_file": { args: { path: string; data: number[] }; answer: null };
  "notification.is_permission_granted": { args: { [key: string]: never }; answer: boolean };
  "notification.request_permission": { args: { [key: string]: never }; answer: string };
  "notification.notify": { args: { title?: string; body?: string }; answer: null };
  "process.exit": { args: { [key: string]: never }; answer: null };
  "process.restart": { args: { [key: string]: never }; answer: null };
  "opener.open_url": { args: { url: string }; answer: null };
  "updater.status": { args: { [key: string]: never }; answer: Partial<UpdaterStatusAnswer> | null };
  "updater.check": { args: { timeout?: number }; answer: UpdaterAnswer | null };
  "updater.download": { args: { [key: string]: never }; answer: null };
  "updater.download_and_install": { args: { [key: string]: never }; answer: null };
  "updater.install": { args: { [key: string]: never }; answer: null };
  "window.take_opened_files": { args: { [key: string]: never }; answer: string[] };
}
