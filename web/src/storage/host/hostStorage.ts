// Where drawings are kept in the desktop app: the host's store, one command
// per operation.

import { invoke, jsonInSlices } from "../../native/bridge";
import type { SearchHit, StorageBackend, VersionReason } from "../backendTypes";
import { normalizeCanvas, normalizeSummary } from "../canvas";
import { normalizeFolder } from "../folderTypes";
import type { BinaryFile } from "../fileIds";
import { viewBase } from "../syncBase";

async function listCanvases() {
  return (await invoke("list_canvases")).map(normalizeCanvas);
}

export const hostStorage: StorageBackend = {
  databaseFile: true,

  listCanvases,

  // The records of list_canvases without their content; a host without the
  // command answers it as unknown, and the full list serves.
  async listCanvasSummaries() {
    try {
      return (await invoke("list_canvas_summaries")).map(normalizeSummary);
    } catch (error) {
      const text = error instanceof Error ? error.message : error;
      if (text === "Command list_canvas_summaries not found") return listCanvases();
      throw error;
    }
  },

  createCanvas: async (title, folderId = null) =>
    normalizeCanvas(await invoke("create_canvas", folderId ? { title, folder_id: folderId } : { title })),

  listFolders: async () => (await invoke("list_folders")).map(normalizeFolder),
  listTrashedFolders: async () => (await invoke("list_trashed_folders")).map(normalizeFolder),
  createFolder: async (name, parentId) => normalizeFolder(await invoke("create_folder", { name, parent_id: parentId })),
  async renameFolder(id, name) {
    await invoke("rename_folder", { id, name });
  },
  async moveFolder(id, parentId) {
    await invoke("move_folder", { id, parent_id: parentId });
  },
  moveCanvases: (ids, folderId) => invoke("move_canvases", { ids, folder_id: folderId }),
  async trashFolder(id) {
    await invoke("trash_folder", { id });
  },
  async restoreFolder(id) {
    await invoke("restore_folder", { id });
  },

  async loadCanvas(id) {
    const record = await invoke("load_canvas", { id });
    return record ? normalizeCanvas(record) : null;
  },

  async writeCanvas(id, elements, appState) {
    await invoke("save_canvas", await jsonInSlices({ id, appState, synced: viewBase(id) }, "elements", elements));
  },

  async updateCanvasTitle(id, title) {
    await invoke("update_canvas_title", { id, title });
  },

  async setCanvasPinned(id, pinned) {
    await invoke("set_canvas_pinned", { id, pinned });
  },

  duplicateCanvas: async (id) => normalizeCanvas(await invoke("duplicate_canvas", { id })),

  async deleteCanvas(id) {
    await invoke("delete_canvas", { id });
  },

  async searchCanvases(query): Promise<SearchHit[]> {
    const records = await invoke("search_canvases", { query });
    return records.map((r) => ({ id: String(r.id), snippet: String(r.snippet ?? "") }));
  },

  async trashCanvas(id) {
    await invoke("trash_canvas", { id });
  },

  async restoreCanvas(id) {
    await invoke("restore_canvas", { id });
  },

  listTrashedCanvases: async () => (await invoke("list_trashed_canvases")).map(normalizeCanvas),

  emptyTrash: () => invoke("empty_trash"),

  purgeOldTrash: async () => 0,

  async listVersions(id) {
    const records = await invoke("list_canvas_versions", { id });
    return records.map((r) => ({
      versionId: r.version_id as number,
      createdAt: r.created_at as string,
      reason: r.reason as VersionReason,
      name: (r.name ?? null) as string | null,
      elementCount: r.element_count as number,
      bytes: r.bytes as number,
    }));
  },

  loadVersion: async (id, versionId) => normalizeCanvas(await invoke("load_canvas_version", { id, version_id: versionId })),

  async restoreVersion(id, versionId) {
    await invoke("restore_canvas_version", { id, version_id: versionId });
  },

  saveVersion: (id, name) => invoke("save_canvas_version", { id, name }),

  keepVersion: (id, reason) => invoke("keep_canvas_version", { id, reason }),

  async loadPreviews(ids) {
    const found = await invoke("load_canvas_previews", { ids });
    return new Map(found.map((p) => [p.id, p.image]));
  },

  async savePreview(id, image) {
    await invoke("save_canvas_preview", { id, image });
  },

  missingFiles: (ids) => invoke("missing_files", { ids }),

  async saveFiles(files: BinaryFile[]) {
    await invoke("save_files", { files });
  },

  loadFiles: (ids) => invoke("load_files", { ids }),

  getSavedLibraries: () => invoke("get_saved_libraries"),

  async saveLibrary(library) {
    await invoke("save_library", { library });
  },

  async saveLibraryContent(id, itemNames, items) {
    await invoke("save_library_content", await jsonInSlices({ id, itemNames }, "items", items));
  },

  async removeSavedLibrary(id) {
    await invoke("remove_saved_library", { id });
  },

  getUserLibrary: () => invoke("get_user_library"),

  async setUserLibrary(items) {
    await invoke("set_user_library", await jsonInSlices({}, "items", items));
  },

  getDbInfo: () => invoke("get_db_info"),

  setDbConfig: (config) => invoke("set_db_config", { config }),

  listBackups: () => invoke("list_backups"),
};
