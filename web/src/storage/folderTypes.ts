// Folders as the front end holds them, and the reading of the host's
// records into that form.

import type { FolderRecord } from "../native/wire";

export interface Folder {
  id: string;
  name: string;
  parentId: string | null;
  createdAt: string;
  updatedAt: string;
  // Drawings (not in the trash) directly in it.
  drawingCount: number;
  // In the trash: when it went there.
  deletedAt?: string | null;
}

export const noFolder = (id: string) => `no folder with id ${id}`;
export const FOLDER_LOOP = "a folder cannot be moved into itself or a folder inside it";
export const FOLDER_NAME_NEEDED = "a folder needs a name";

export function normalizeFolder(record: FolderRecord | Record<string, unknown>): Folder {
  const folder: Folder = {
    id: String(record.id),
    name: String(record.name ?? ""),
    parentId: typeof record.parent_id === "string" ? record.parent_id : null,
    createdAt: String(record.created_at ?? ""),
    updatedAt: String(record.updated_at ?? ""),
    drawingCount: Number(record.drawing_count ?? 0),
  };
  if (typeof record.deleted_at === "string") folder.deletedAt = record.deleted_at;
  return folder;
}
