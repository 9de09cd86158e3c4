// Where drawings are kept in a plain browser: IndexedDB (./browserDrawings),
// trashed drawings included (with `deletedAt`), with their previews,
// versions and pictures beside them, by the host's rules.

import { TRASH_KEEPS_MS } from "../../constants";
import { reportFailure } from "../../ui/notices";
import type { SearchHit, StorageBackend } from "../backendTypes";
import { type Canvas, noDrawing } from "../canvas";
import { noFolder } from "../folderTypes";
import { searchSnippet } from "../snippet";
import { type Summary, change, changeWithFolders, readDrawing, readDrawings, readSummaries, writesRefused } from "./browserDrawings";
import * as folders from "./browserFolders";
import * as versions from "./browserVersions";
import { changeOne, dropReleased, removeForGood, replaceContent } from "./content";
import * as files from "./fileStore";
import * as libraries from "./libraryStore";
import * as previews from "./previewStore";
import { t } from "../../i18n/catalogue";

export function newBrowserCanvasId(): string {
  return `c_${Date.now()}_${Math.random().toString(36).substring(2, 9)}`;
}

// A summary as the lists show it: the content left out, as the host's are.
const listed = ({ words: _words, fileIds: _files, ...fields }: Summary): Canvas => ({ ...fields, elements: [], appState: {} });

// Oldest first, as they were made.
const byCreation = (a: { id: string; createdAt: string }, b: { id: string; createdAt: string }) =>
  a.createdAt.localeCompare(b.createdAt) || a.id.localeCompare(b.id);

async function liveSummaries(): Promise<Summary[]> {
  return (await readSummaries()).filter((summary) => !summary.deletedAt).sort(byCreation);
}

async function trashedIds(keep: (summary: Summary) => boolean): Promise<string[]> {
  return (await readSummaries()).filter((summary) => summary.deletedAt && keep(summary)).map((summary) => summary.id);
}

const folded = (text: string) => text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

// Whether a word of `text` starts with `word` (both folded), as the host's
// index matches what is typed.
const startsAWord = (text: string, word: string) =>
  new RegExp(`(^|[^\\p{L}\\p{N}])${word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`, "u").test(text);

// What the settings show as the place of a browser's drawings.
const browserStorageName = () => t("storage.browser");

export const browserStorage: StorageBackend = {
  databaseFile: false,

  listCanvases: async () => (await readDrawings()).filter((canvas) => !canvas.deletedAt).sort(byCreation),

  listCanvasSummaries: async () => (await liveSummaries()).map(listed),

  async createCanvas(title, folderId = null) {
    const now = new Date().toISOString();
    const canvas: Canvas = { id: newBrowserCanvasId(), title, description: "", createdAt: now, updatedAt: now, elements: [], appState: {} };
    if (folderId) canvas.folderId = folderId;
    await changeWithFolders([], (_found, kept) => {
      if (folderId && !kept.some((f) => f.id === folderId && !f.deletedAt)) throw new Error(noFolder(folderId));
      return { put: [canvas], answer: undefined };
    });
    return canvas;
  },

  loadCanvas: (id) => readDrawing(id),

  async writeCanvas(id, elements, appState) {
    const { canvas, before } = await replaceContent(id, elements, appState);
    void previews.dropPreview(id).catch(() => undefined);
    // The version is made beside the save; the save does not wait for it.
    versions.keepVersionWhileEditing(canvas).catch((error: unknown) => reportFailure(t("editor.keepVersionFailed"), error));
    await dropReleased(before, elements);
  },

  async updateCanvasTitle(id, title) {
    await changeOne(id, (canvas) => {
      canvas.title = title;
      canvas.updatedAt = new Date().toISOString();
    });
  },

  async setCanvasPinned(id, pinned) {
    await changeOne(id, (canvas) => {
      if (pinned) canvas.pinned = true;
      else delete canvas.pinned;
    });
  },

  // A new drawing "<title> (copy)" with the same content; its pictures are
  // shared with the original, stored once.
  async duplicateCanvas(id) {
    const copy = await change([id], ([original]) => {
      if (!original) throw new Error(noDrawing(id));
      const now = new Date().toISOString();
      const { pinned: _pinned, ...rest } = original;
      const made: Canvas = { ...rest, id: newBrowserCanvasId(), title: t("drawings.copyTitle", { title: original.title }), createdAt: now, updatedAt: now, deletedAt: null };
      return { put: [made], answer: made };
    });
    await previews.copyPreview(id, copy.id);
    return copy;
  },

  deleteCanvas: (id) => removeForGood([id]),

  // Drawings (not trashed) whose title or text holds every word typed at a
  // word's start, best first: title matches, then by how recently they
  // changed.
  async searchCanvases(query): Promise<SearchHit[]> {
    // The words as the index splits them: runs of letters and digits.
    const words = folded(query).split(/[^\p{L}\p{N}]+/u).filter(Boolean);
    if (words.length === 0) return [];
    const hits: { id: string; snippet: string; inTitle: number; updatedAt: string }[] = [];
    for (const canvas of await liveSummaries()) {
      const title = String(canvas.title ?? "");
      const body = canvas.words;
      const all = folded(`${title} ${body}`);
      if (!words.every((w) => startsAWord(all, w))) continue;
      const inTitle = words.filter((w) => startsAWord(folded(title), w)).length;
      hits.push({ id: canvas.id, snippet: searchSnippet(body, query) || searchSnippet(title, query), inTitle, updatedAt: canvas.updatedAt });
    }
    hits.sort((a, b) => b.inTitle - a.inTitle || b.updatedAt.localeCompare(a.updatedAt));
    return hits.map(({ id, snippet }) => ({ id, snippet }));
  },

  async trashCanvas(id) {
    await changeOne(id, (canvas) => {
      canvas.deletedAt ??= new Date().toISOString();
    });
  },

  async restoreCanvas(id) {
    await changeWithFolders([id], ([canvas], kept) => {
      if (!canvas) throw new Error(noDrawing(id));
      const { trashedWith: _with, folderId: _folder, ...rest } = canvas;
      const folderId = folders.folderToRestoreInto(canvas, kept);
      const restored: Canvas = { ...rest, deletedAt: null, ...(folderId ? { folderId } : {}) };
      return { put: [restored], answer: undefined };
    });
  },

  // The most recently trashed first, without their content.
  listTrashedCanvases: async () =>
    (await readSummaries())
      .filter((summary) => summary.deletedAt)
      .sort((a, b) => String(b.deletedAt).localeCompare(String(a.deletedAt)))
      .map(listed),

  async emptyTrash() {
    const ids = await trashedIds(() => true);
    await removeForGood(ids);
    await folders.removeTrashedFolders();
    return ids.length;
  },

  async purgeOldTrash(now) {
    const old = (deletedAt: string) => now - Date.parse(deletedAt) > TRASH_KEEPS_MS;
    const ids = await trashedIds((summary) => old(String(summary.deletedAt)));
    await removeForGood(ids);
    await folders.removeTrashedFolders(old);
    return ids.length;
  },

  listFolders: folders.listFolders,
  listTrashedFolders: folders.listTrashedFolders,
  createFolder: folders.createFolder,
  renameFolder: folders.renameFolder,
  moveFolder: folders.moveFolder,
  moveCanvases: folders.moveCanvases,
  trashFolder: folders.trashFolder,
  restoreFolder: folders.restoreFolder,

  listVersions: versions.listVersions,
  loadVersion: versions.loadVersion,
  restoreVersion: versions.restoreVersion,
  saveVersion: versions.saveVersion,
  keepVersion: versions.keepVersion,

  loadPreviews: previews.loadPreviews,
  savePreview: previews.savePreview,

  missingFiles: files.missingFiles,
  saveFiles: files.saveFiles,
  loadFiles: files.loadFiles,

  getSavedLibraries: libraries.getSavedLibraries,
  saveLibrary: libraries.saveLibrary,
  saveLibraryContent: libraries.saveLibraryContent,
  removeSavedLibrary: libraries.removeSavedLibrary,
  getUserLibrary: libraries.getUserLibrary,
  setUserLibrary: libraries.setUserLibrary,

  async getDbInfo() {
    const refused = await writesRefused();
    return {
      local_path: null,
      current_path: browserStorageName(),
      is_default: true,
      read_only: refused
        ? t("storage.browserRefuses", { reason: refused })
        : null,
    };
  },
  setDbConfig: async (config) => ({ local_path: config.local_path, current_path: browserStorageName(), is_default: !config.local_path }),
  listBackups: async () => [],
};
