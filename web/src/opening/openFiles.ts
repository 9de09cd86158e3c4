// Files handed to the app from outside (its command line, the file manager,
// a second start, a drop on the workspace): scene files (and PNG or SVG
// images that carry their scene) become new drawings named after the file,
// pictures included, and the last one opens; library files join the
// personal library once the user agrees.

import { create } from "zustand";
import {
  blobFromBase64, imageType, importDrawingFile, isImageFileName, sceneTextFromImage, titleFromFileName,
} from "../editor/importDrawing";
import { hashString, normalizeLibraryItems, persistInstalledItems } from "../libraries/libraryClient";
import type { LibraryItem } from "../libraries/libraryTypes";
import { desktopShell } from "../native/desktop";
import { importHandedFolder } from "../folders/FolderFileDialogs";
import { reportFailure, showNotice } from "../ui/notices";
import { t } from "../i18n/catalogue";

export interface HandedFile {
  name: string;
  text: string;
}

export type FileKind = "scene" | "library";

// By the name first; a .json file is a library when its content says so.
export function fileKind(file: HandedFile): FileKind {
  const name = file.name.toLowerCase();
  if (name.endsWith(".excalidrawlib")) return "library";
  if (name.endsWith(".json")) {
    try {
      const parsed: unknown = JSON.parse(file.text);
      if (typeof parsed === "object" && parsed !== null && (parsed as { type?: unknown }).type === "excalidrawlib") {
        return "library";
      }
    } catch {
      // not JSON: the scene import says why
    }
  }
  return "scene";
}

// A library waiting for the user's yes or no.
interface PendingLibrary {
  name: string;
  items: LibraryItem[];
  answer: (add: boolean) => void;
}

export const openingStore = create<{ pending: PendingLibrary | null }>(() => ({ pending: null }));

function askToAdd(name: string, items: LibraryItem[]): Promise<boolean> {
  return new Promise((resolve) => {
    openingStore.setState({
      pending: {
        name,
        items,
        answer: (add) => {
          openingStore.setState({ pending: null });
          resolve(add);
        },
      },
    });
  });
}

// Asks, then adds the library's items; throws when the file is not a library.
export async function addLibraryFile(file: HandedFile): Promise<void> {
  const name = titleFromFileName(file.name);
  let content: unknown;
  try {
    content = JSON.parse(file.text);
  } catch {
    throw new Error("the file is not a library");
  }
  const items = await normalizeLibraryItems(content, `file-${hashString(file.text)}`);
  if (items.length === 0) throw new Error("the file holds no library items");
  if (!(await askToAdd(name, items))) return;
  await persistInstalledItems(items);
  showNotice({ title: t("opening.added", { name }), reason: t("libraries.items", { count: items.length }), info: true });
}

// Opens the files one after another; answers the id of the last drawing
// made, if any. A file that fails is shown and the others still open.
export async function openHandedFiles(files: HandedFile[]): Promise<string | null> {
  let last: string | null = null;
  for (const file of files) {
    try {
      if (fileKind(file) === "library") await addLibraryFile(file);
      else last = (await importDrawingFile(new File([file.text], file.name))).id;
    } catch (error) {
      reportFailure(t("opening.couldNotOpen", { name: file.name }), error);
    }
  }
  return last;
}

const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

// Desktop: takes what the host holds for the page and opens it. Files that
// cannot be read are shown with the reason.
export async function takeHandedFiles(): Promise<string | null> {
  const shell = desktopShell();
  if (!shell) return null;
  const paths = await shell.takeOpenedFiles();
  const files: HandedFile[] = [];
  for (const path of paths) {
    // A folder (named with "/" at its end) comes in whole, as a tree of folders.
    if (path.endsWith("/")) {
      await importHandedFolder(path);
      continue;
    }
    const name = baseName(path);
    try {
      const text = isImageFileName(name)
        ? await sceneTextFromImage(blobFromBase64(await shell.readFile(path), imageType(name)))
        : await shell.readTextFile(path);
      files.push({ name, text });
    } catch (error) {
      reportFailure(t("opening.couldNotOpen", { name: baseName(path) }), error);
    }
  }
  return files.length > 0 ? openHandedFiles(files) : null;
}

export const FILES_OPENED_EVENT = "skevo-files-opened";
