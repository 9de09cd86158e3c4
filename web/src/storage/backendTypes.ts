// What a store of drawings does, whichever it is: the desktop host's store
// (./host) or the browser's (./browser). ./backend chooses between them.

import type { DatabaseBackup, DatabaseInfo } from "../native/wire";
import type { Canvas } from "./canvas";
import type { BinaryFile } from "./fileIds";
import type { Folder } from "./folderTypes";

// A drawing found by its words: `snippet` is a short run of its text with
// each match between "\u0002" and "\u0003".
export interface SearchHit {
  id: string;
  snippet: string;
}

export type VersionReason = "opened" | "autosave" | "import" | "restore" | "manual";

export interface VersionSummary {
  versionId: number;
  createdAt: string;
  reason: VersionReason;
  name: string | null;
  elementCount: number;
  bytes: number;
}

export type { DatabaseBackup, DatabaseInfo };

export interface StorageBackend {
  // The drawings live in a database file the user can see, move and back up.
  readonly databaseFile: boolean;
  // Drawings.
  listCanvases(): Promise<Canvas[]>;
  listCanvasSummaries(): Promise<Canvas[]>;
  // In the folder given (which must exist), else at the top.
  createCanvas(title: string, folderId?: string | null): Promise<Canvas>;
  loadCanvas(id: string): Promise<Canvas | null>;
  // The content of a stored drawing (its pictures are stored already).
  writeCanvas(id: string, elements: unknown[], appState: Record<string, unknown>): Promise<void>;
  updateCanvasTitle(id: string, title: string): Promise<void>;
  setCanvasPinned(id: string, pinned: boolean): Promise<void>;
  duplicateCanvas(id: string): Promise<Canvas>;
  deleteCanvas(id: string): Promise<void>;
  searchCanvases(query: string): Promise<SearchHit[]>;
  // Trash.
  trashCanvas(id: string): Promise<void>;
  restoreCanvas(id: string): Promise<void>;
  listTrashedCanvases(): Promise<Canvas[]>;
  emptyTrash(): Promise<number>;
  // What was trashed more than thirty days before `now` goes for good (the
  // host does this itself when it starts).
  purgeOldTrash(now: number): Promise<number>;
  // Folders.
  listFolders(): Promise<Folder[]>;
  listTrashedFolders(): Promise<Folder[]>;
  createFolder(name: string, parentId: string | null): Promise<Folder>;
  renameFolder(id: string, name: string): Promise<void>;
  moveFolder(id: string, parentId: string | null): Promise<void>;
  // Answers how many moved; an unknown drawing moves none.
  moveCanvases(ids: string[], folderId: string | null): Promise<number>;
  trashFolder(id: string): Promise<void>;
  restoreFolder(id: string): Promise<void>;
  // Versions.
  listVersions(id: string): Promise<VersionSummary[]>;
  loadVersion(id: string, versionId: number): Promise<Canvas>;
  restoreVersion(id: string, versionId: number): Promise<void>;
  saveVersion(id: string, name: string | null): Promise<number>;
  keepVersion(id: string, reason: "opened" | "import"): Promise<number | null>;
  // Previews.
  loadPreviews(ids: string[]): Promise<Map<string, string>>;
  savePreview(id: string, image: string): Promise<void>;
  // Pictures.
  missingFiles(ids: string[]): Promise<string[]>;
  saveFiles(files: BinaryFile[]): Promise<void>;
  loadFiles(ids: string[]): Promise<BinaryFile[]>;
  // Libraries, as stored (the library client reads them into its own form).
  // A read that fails rejects.
  getSavedLibraries(): Promise<unknown>;
  saveLibrary(library: Record<string, unknown>): Promise<void>;
  saveLibraryContent(id: string, itemNames: string[], items: readonly unknown[]): Promise<void>;
  removeSavedLibrary(id: string): Promise<void>;
  getUserLibrary(): Promise<unknown>;
  setUserLibrary(items: readonly unknown[]): Promise<void>;
  // Settings: where the drawings are kept (a read that fails rejects).
  getDbInfo(): Promise<DatabaseInfo>;
  setDbConfig(config: { local_path: string | null }): Promise<DatabaseInfo>;
  listBackups(): Promise<DatabaseBackup[]>;
}
