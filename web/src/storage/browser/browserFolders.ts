// Browser mode's folders, by the host's rules: named, nested to any depth,
// never into themselves; a folder moved to the trash takes what is in it
// along (marked with `trashedWith`), and all of it comes back together.
// Every change is one IndexedDB transaction over the folders and the
// drawings it touches.

import { type Canvas, noDrawing } from "../canvas";
import { FOLDER_LOOP, FOLDER_NAME_NEEDED, type Folder, noFolder } from "../folderTypes";
import { type FolderEntry, changeWithFolders, readFolders, readSummaries } from "./browserDrawings";

const now = () => new Date().toISOString();

function newFolderId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return `f_${[...bytes].map((b) => b.toString(16).padStart(2, "0")).join("")}`;
}

function keptName(name: string): string {
  const kept = name.trim();
  if (!kept) throw new Error(FOLDER_NAME_NEEDED);
  return kept;
}

const listed = (folders: FolderEntry[], id: string | null) => id === null || folders.some((f) => f.id === id && !f.deletedAt);

function requireFolder(folders: FolderEntry[], id: string | null): void {
  if (!listed(folders, id)) throw new Error(noFolder(String(id)));
}

// The folder and every folder inside it, not in the trash.
function tree(folders: FolderEntry[], id: string): string[] {
  const ids = [id];
  for (let i = 0; i < ids.length; i++) {
    for (const f of folders) if (f.parentId === ids[i] && !f.deletedAt && !ids.includes(f.id)) ids.push(f.id);
  }
  return ids;
}

const asFolder = (entry: FolderEntry, drawingCount: number): Folder => ({
  id: entry.id,
  name: entry.name,
  parentId: entry.parentId,
  createdAt: entry.createdAt,
  updatedAt: entry.updatedAt,
  drawingCount,
  ...(entry.deletedAt ? { deletedAt: entry.deletedAt } : {}),
});

const byName = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

export async function listFolders(): Promise<Folder[]> {
  const [folders, summaries] = await Promise.all([readFolders(), readSummaries()]);
  const counts = new Map<string, number>();
  for (const s of summaries) if (!s.deletedAt && s.folderId) counts.set(s.folderId, (counts.get(s.folderId) ?? 0) + 1);
  return folders
    .filter((f) => !f.deletedAt)
    .sort((a, b) => byName.compare(a.name, b.name) || a.id.localeCompare(b.id))
    .map((f) => asFolder(f, counts.get(f.id) ?? 0));
}

export async function listTrashedFolders(): Promise<Folder[]> {
  const [folders, summaries] = await Promise.all([readFolders(), readSummaries()]);
  return folders
    .filter((f) => f.deletedAt && !f.trashedWith)
    .sort((a, b) => String(b.deletedAt).localeCompare(String(a.deletedAt)))
    .map((f) => asFolder(f, summaries.filter((s) => s.trashedWith === f.id).length));
}

export async function createFolder(name: string, parentId: string | null): Promise<Folder> {
  const kept = keptName(name);
  return changeWithFolders([], (_found, folders) => {
    requireFolder(folders, parentId);
    const time = now();
    const entry: FolderEntry = { id: newFolderId(), name: kept, parentId, createdAt: time, updatedAt: time };
    return { putFolders: [entry], answer: asFolder(entry, 0) };
  });
}

export async function renameFolder(id: string, name: string): Promise<void> {
  const kept = keptName(name);
  await changeWithFolders([], (_found, folders) => {
    const entry = folders.find((f) => f.id === id && !f.deletedAt);
    if (!entry) throw new Error(noFolder(id));
    return { putFolders: [{ ...entry, name: kept, updatedAt: now() }], answer: undefined };
  });
}

export async function moveFolder(id: string, parentId: string | null): Promise<void> {
  await changeWithFolders([], (_found, folders) => {
    requireFolder(folders, id);
    requireFolder(folders, parentId);
    if (parentId !== null && tree(folders, id).includes(parentId)) throw new Error(FOLDER_LOOP);
    const entry = folders.find((f) => f.id === id)!;
    return { putFolders: [{ ...entry, parentId, updatedAt: now() }], answer: undefined };
  });
}

export async function moveCanvases(ids: string[], folderId: string | null): Promise<number> {
  return changeWithFolders(ids, (found, folders) => {
    requireFolder(folders, folderId);
    const put: Canvas[] = found.map((canvas, i) => {
      if (!canvas || canvas.deletedAt) throw new Error(noDrawing(ids[i]));
      return { ...canvas, folderId };
    });
    return { put, answer: put.length };
  });
}

// The drawings in any of `folderIds` (from the lists, read again in the change).
async function drawingsIn(keep: (summary: { folderId?: string | null; trashedWith?: string | null }) => boolean) {
  return (await readSummaries()).filter(keep).map((s) => s.id);
}

export async function trashFolder(id: string): Promise<void> {
  const folders = await readFolders();
  const inside = new Set(tree(folders, id));
  const candidates = await drawingsIn((s) => !!s.folderId && inside.has(s.folderId));
  await changeWithFolders(candidates, (found, current) => {
    requireFolder(current, id);
    const ids = tree(current, id);
    const time = now();
    const putFolders = current
      .filter((f) => ids.includes(f.id))
      .map((f) => ({ ...f, deletedAt: time, trashedWith: f.id === id ? null : id }));
    const put = found
      .filter((c): c is Canvas => !!c && !c.deletedAt && !!c.folderId && ids.includes(c.folderId))
      .map((c) => ({ ...c, deletedAt: time, trashedWith: id }));
    return { putFolders, put, answer: undefined };
  });
}

export async function restoreFolder(id: string): Promise<void> {
  const candidates = await drawingsIn((s) => s.trashedWith === id);
  await changeWithFolders(candidates, (found, folders) => {
    const entry = folders.find((f) => f.id === id && f.deletedAt);
    if (!entry) throw new Error(noFolder(id));
    const parentId = listed(folders, entry.parentId) ? entry.parentId : null;
    const putFolders = [
      { ...entry, parentId, deletedAt: null, trashedWith: null },
      ...folders.filter((f) => f.trashedWith === id).map((f) => ({ ...f, deletedAt: null, trashedWith: null })),
    ];
    const put = found
      .filter((c): c is Canvas => !!c && c.trashedWith === id)
      .map(({ trashedWith: _with, ...c }) => ({ ...c, deletedAt: null }));
    return { putFolders, put, answer: undefined };
  });
}

// The folders in the trash go (those trashed before `before`, when given).
export async function removeTrashedFolders(before?: (deletedAt: string) => boolean): Promise<void> {
  await changeWithFolders([], (_found, folders) => ({
    removeFolders: folders.filter((f) => f.deletedAt && (!before || before(f.deletedAt))).map((f) => f.id),
    answer: undefined,
  }));
}

// A drawing restored on its own while its folder is in the trash comes back at the top.
export function folderToRestoreInto(canvas: Canvas, folders: FolderEntry[]): string | null {
  const folderId = canvas.folderId ?? null;
  return listed(folders, folderId) ? folderId : null;
}
