// Whole folders of files in and out. In: every scene file under a folder
// (`.excalidraw`, `.json` scenes, PNG and SVG that carry one) becomes a
// drawing, pictures included, in a copy of its folder tree; what is left
// out is reported with the reason. Out: a `.zip` of `.excalidraw` files in
// the folders' tree, named after the drawings (safe, unique names), with a
// PNG or SVG beside each if asked.

import { MAX_IMPORT_BYTES } from "../constants";
import { importDrawingFile } from "../editor/importDrawing";
import { download, sceneFileText } from "../editor/drawingFileActions";
import { desktopShell } from "../native/desktop";
import { backend } from "../storage/backend";
import { sanitizeAppState } from "../storage/canvas";
import { notifyCanvasUpdated } from "../storage/events";
import { type BinaryFiles, loadFiles, usedFileIds } from "../storage/files";
import type { Folder } from "../storage/folderTypes";
import { folderPath } from "./FoldersStore";
import { type Canvas, loadCanvas, noDrawing } from "../storage/storage";
import { sceneFileName } from "../editor/drawingFile";
import { t } from "../i18n/catalogue";

const SCENE = /\.(excalidraw|json|png|svg)$/i;

export interface FileInFolder {
  file: File;
  // Its place under the folder chosen, "Trip/Day 1/map.excalidraw".
  path: string;
}

export interface ImportReport {
  drawings: number;
  folders: number;
  skipped: { path: string; reason: string }[];
}

// Why a file is not imported, or null when it is tried.
export function skipReason(path: string): string | null {
  const name = path.split("/").pop() ?? path;
  if (name.startsWith(".")) return "a hidden file";
  if (/\.excalidrawlib$/i.test(name)) return "a library file: import it on its own to add it to your library";
  if (!SCENE.test(name)) return "not a drawing file";
  return null;
}

// The folder path of a file ("Trip/Day 1" of "Trip/Day 1/map.excalidraw").
const folderOf = (path: string) => path.split("/").filter(Boolean).slice(0, -1);

export async function importFolderFiles(files: readonly FileInFolder[], into: string | null): Promise<ImportReport> {
  const report: ImportReport = { drawings: 0, folders: 0, skipped: [] };
  const made = new Map<string, string>(); // folder path → id
  const folderFor = async (parts: string[]): Promise<string | null> => {
    let parent = into;
    for (let i = 0; i < parts.length; i++) {
      const key = parts.slice(0, i + 1).join("/");
      let id = made.get(key);
      if (!id) {
        id = (await backend().createFolder(parts[i], parent)).id;
        made.set(key, id);
        report.folders++;
      }
      parent = id;
    }
    return parent;
  };
  const ordered = [...files].sort((a, b) => a.path.localeCompare(b.path));
  for (const { file, path } of ordered) {
    const skip = skipReason(path) ?? (file.size > MAX_IMPORT_BYTES ? `larger than ${MAX_IMPORT_BYTES >> 20} MB` : null);
    if (skip) {
      report.skipped.push({ path, reason: skip });
      continue;
    }
    try {
      const folderId = await folderFor(folderOf(path));
      await importDrawingFile(file, undefined, folderId);
      report.drawings++;
    } catch (error) {
      report.skipped.push({ path, reason: error instanceof Error ? error.message : String(error) });
    }
  }
  notifyCanvasUpdated();
  return report;
}

export type ImageBeside = "none" | "png" | "svg";

interface Entry {
  canvas: Canvas;
  dir: string[];
}

// The drawings to write and the folder path each goes under: those of a
// folder (and the folders inside it, under its name), or all of them in
// their folders, or the chosen ones side by side.
export function exportEntries(
  drawings: readonly Canvas[], folders: readonly Folder[], scope: { folderId: string } | { all: true } | { chosen: true },
): Entry[] {
  const pathOf = (id: string | null | undefined) => folderPath(folders, id);
  if ("chosen" in scope) return drawings.map((canvas) => ({ canvas, dir: [] }));
  if ("all" in scope) return drawings.map((canvas) => ({ canvas, dir: pathOf(canvas.folderId).map((f) => f.name) }));
  return drawings.flatMap((canvas) => {
    const path = pathOf(canvas.folderId);
    const at = path.findIndex((f) => f.id === scope.folderId);
    return at < 0 ? [] : [{ canvas, dir: path.slice(at).map((f) => f.name) }];
  });
}

// A file or folder name any system takes, unique among `taken` (which it joins).
export function uniqueName(base: string, extension: string, taken: Set<string>): string {
  const stem = sceneFileName(base).replace(/\.excalidraw$/, "");
  let name = `${stem}${extension}`;
  for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${stem} (${n})${extension}`;
  taken.add(name.toLowerCase());
  return name;
}

async function imageOf(elements: unknown[], appState: Record<string, unknown>, files: BinaryFiles, kind: ImageBeside): Promise<Uint8Array> {
  const { exportToBlob, exportToSvg } = await import("@excalidraw/excalidraw");
  const common = { elements: elements as never, appState: { ...appState, exportBackground: true } as never, files: files as never, exportPadding: 15 };
  if (kind === "png") return new Uint8Array(await (await exportToBlob({ ...common, mimeType: "image/png" })).arrayBuffer());
  return new TextEncoder().encode((await exportToSvg(common)).outerHTML);
}

// The zip's bytes: each drawing's scene file (and picture beside it, if asked).
export async function zipDrawings(entries: readonly Entry[], beside: ImageBeside): Promise<Uint8Array> {
  const tree: Record<string, Uint8Array> = {};
  const takenIn = new Map<string, Set<string>>();
  for (const { canvas, dir } of entries) {
    const stored = await loadCanvas(canvas.id);
    if (!stored) throw new Error(noDrawing(canvas.id));
    const elements = stored.elements.filter((e) => !(e as { isDeleted?: boolean } | null)?.isDeleted);
    const files: BinaryFiles = {};
    for (const file of await loadFiles(canvas.id, usedFileIds(elements))) files[file.id] = file;
    const appState = sanitizeAppState(stored.appState);
    const folder = dir.map((part) => sceneFileName(part).replace(/\.excalidraw$/, "")).join("/");
    const taken = takenIn.get(folder) ?? new Set<string>();
    takenIn.set(folder, taken);
    const name = uniqueName(String(stored.title ?? ""), ".excalidraw", taken);
    const at = (file: string) => (folder ? `${folder}/${file}` : file);
    tree[at(name)] = new TextEncoder().encode(sceneFileText(elements, appState, files));
    if (beside !== "none") {
      const image = name.replace(/\.excalidraw$/, `.${beside}`);
      taken.add(image.toLowerCase());
      tree[at(image)] = await imageOf(elements, appState, files, beside);
    }
  }
  // The zip code builds its tables as it loads: it is loaded when first used.
  const { zipSync } = await import("fflate");
  return zipSync(tree, { level: 6 });
}

// Writes the zip where the user chooses (a download in a browser); answers
// false when the user cancelled.
export async function saveZip(bytes: Uint8Array, name: string): Promise<boolean> {
  const shell = desktopShell();
  if (shell) {
    const path = await shell.saveDialog({ title: t("folderFiles.exportDrawings"), defaultPath: name, filters: [{ name: t("folderFiles.zipFilter"), extensions: ["zip"] }] });
    if (!path) return false;
    await shell.writeFile(path, bytes);
    return true;
  }
  download(new Blob([bytes as BlobPart], { type: "application/zip" }), name);
  return true;
}
