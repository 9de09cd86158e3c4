// The folders, shared by the sidebar's tree and the workspace: loaded while
// something shows them and again after every change of the drawings (folder
// changes announce themselves the same way). Each change goes through the
// storage backend; a failure is shown with the reason, and moves and trash
// offer "Undo".

import { createStore, useStore } from "zustand";
import { STORAGE_TIMEOUT_MS, UNDO_NOTICE_MS } from "../constants";
import { backend } from "../storage/backend";
import { restoreDrawing, trashDrawing, TRASHED_NOTICE } from "../storage/DrawingsStore";
import { notifyCanvasUpdated, onCanvasUpdated } from "../storage/events";
import type { Folder } from "../storage/folderTypes";
import { isReadOnly } from "../storage/writable";
import { reportFailure, showNotice } from "../ui/notices";
import { withTimeout } from "../ui/withTimeout";
import { t } from "../i18n/catalogue";

export type { Folder } from "../storage/folderTypes";

interface FoldersState {
  folders: Folder[];
  loaded: boolean;
}

export const foldersStore = createStore<FoldersState>(() => ({ folders: [], loaded: false }));

let sequence = 0;
export async function reloadFolders(): Promise<void> {
  const mine = ++sequence;
  try {
    const folders = await withTimeout(backend().listFolders(), STORAGE_TIMEOUT_MS, "Loading folders");
    if (mine === sequence) foldersStore.setState({ folders: withListedParents(folders), loaded: true });
  } catch (error) {
    if (mine === sequence) reportFailure(t("folders.failed.load"), error, { key: "folders", retry: () => void reloadFolders() });
  }
}

// A folder whose parent is not listed (another device put the parent in the
// trash, or it has not arrived yet) shows at the top rather than nowhere.
export function withListedParents(folders: Folder[]): Folder[] {
  const listed = new Set(folders.map((f) => f.id));
  return folders.map((f) => (f.parentId !== null && !listed.has(f.parentId) ? { ...f, parentId: null } : f));
}

let watchers = 0;
let stop: (() => void) | null = null;
export function watchFolders(): () => void {
  if (watchers++ === 0) {
    stop = onCanvasUpdated(() => void reloadFolders());
    void reloadFolders();
  }
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    if (--watchers === 0) {
      stop?.();
      stop = null;
    }
  };
}

export function useFolders(): Folder[] {
  return useStore(foldersStore, (s) => s.folders);
}

// The folders from the top down to `id` (empty for none or one not known).
export function folderPath(folders: readonly Folder[], id: string | null | undefined): Folder[] {
  const byId = new Map(folders.map((f) => [f.id, f]));
  const path: Folder[] = [];
  for (let f = id ? byId.get(id) : undefined; f && !path.includes(f); f = f.parentId ? byId.get(f.parentId) : undefined) {
    path.unshift(f);
  }
  return path;
}

export const childFolders = (folders: readonly Folder[], parentId: string | null) => folders.filter((f) => f.parentId === parentId);

// Whether `id` is `ancestor` or lies inside it.
export function isInside(folders: readonly Folder[], id: string, ancestor: string): boolean {
  return folderPath(folders, id).some((f) => f.id === ancestor);
}

type Act = "create" | "rename" | "move" | "moveDrawings" | "moveDrawingsBack" | "trash" | "restore";

async function act<T>(what: Act, run: () => Promise<T>, retry?: () => void): Promise<T | null> {
  if (isReadOnly()) return null;
  try {
    const answer = await withTimeout(run(), STORAGE_TIMEOUT_MS, what);
    notifyCanvasUpdated();
    return answer;
  } catch (error) {
    reportFailure(t(`folders.failed.${what}`), error, retry ? { retry } : {});
    return null;
  }
}

export const createFolder = (name: string, parentId: string | null) =>
  act("create", () => backend().createFolder(name, parentId));

export const renameFolder = (id: string, name: string) => act("rename", () => backend().renameFolder(id, name));

export async function moveFolder(id: string, parentId: string | null): Promise<boolean> {
  return (await act("move", () => backend().moveFolder(id, parentId))) !== null;
}

// Moves drawings into a folder (or to the top); "Undo" puts each back where it was.
export async function moveDrawings(
  drawings: readonly { id: string; folderId?: string | null }[], folderId: string | null, folderName: string,
): Promise<boolean> {
  const moving = drawings.filter((d) => (d.folderId ?? null) !== folderId);
  if (moving.length === 0) return true;
  const moved = await act("moveDrawings", () => backend().moveCanvases(moving.map((d) => d.id), folderId));
  if (moved === null) return false;
  const back = async () => {
    const groups = new Map<string | null, string[]>();
    for (const d of moving) groups.set(d.folderId ?? null, [...(groups.get(d.folderId ?? null) ?? []), d.id]);
    for (const [to, ids] of groups) await act("moveDrawingsBack", () => backend().moveCanvases(ids, to));
  };
  showNotice({
    key: "moved-drawings",
    title: t("folders.moved", { count: moving.length, folder: folderName }),
    reason: "",
    retry: () => void back(),
    retryLabel: t("common.undo"),
    durationMs: UNDO_NOTICE_MS,
    info: true,
  });
  return true;
}

export async function trashFolder(folder: Folder): Promise<boolean> {
  const done = await act("trash", () => backend().trashFolder(folder.id));
  if (done === null) return false;
  showNotice({
    key: `trashed-folder-${folder.id}`,
    title: t("trash.moved"),
    reason: t("folders.andEverything", { name: folder.name }),
    retry: () => void restoreFolder(folder.id),
    retryLabel: t("common.undo"),
    durationMs: UNDO_NOTICE_MS,
    info: true,
  });
  return true;
}

// Folders (with everything in them) and drawings to the trash together,
// with one "Undo" for all of them.
export async function trashTogether(folders: readonly Folder[], drawings: readonly { id: string; title: string }[]): Promise<void> {
  const trashed: Folder[] = [];
  for (const folder of folders) {
    if ((await act("trash", () => backend().trashFolder(folder.id))) !== null) trashed.push(folder);
  }
  const gone: { id: string; title: string }[] = [];
  for (const drawing of drawings) if (await trashDrawing(drawing.id, drawing.title)) gone.push(drawing);
  if (trashed.length === 0) return; // the drawings' own notice offers their "Undo"
  const count = trashed.length + gone.length;
  showNotice({
    key: TRASHED_NOTICE,
    title: t("trash.moved"),
    reason: count === 1 ? t("folders.andEverything", { name: trashed[0].name }) : t("selection.items", { count }),
    retry: () =>
      void (async () => {
        for (const folder of trashed) await restoreFolder(folder.id);
        for (const drawing of gone) await restoreDrawing(drawing.id);
      })(),
    retryLabel: t("common.undo"),
    durationMs: UNDO_NOTICE_MS,
    info: true,
  });
}

export async function restoreFolder(id: string): Promise<boolean> {
  return (await act("restore", () => backend().restoreFolder(id))) !== null;
}
