// Export of the open drawing as a scene file, PNG or SVG, and import of a
// scene file into it. In the desktop app through native dialogs and the
// shell's file service; in a browser (or when the native road fails, for the
// scene file, the SVG and the import) through downloads and the file picker. An import
// into the open drawing can be undone; one as a new drawing leaves it alone.

import { desktopShell } from "../native/desktop";
import { INVALID_FILE_MESSAGE, isValidDrawingFile, parseDrawingFile, takeFiles, takeViewFields, usedFiles } from "./drawingFile";
import type { BinaryFile, BinaryFiles } from "../storage/files";
import { editorStore, flushPendingSave, replaceContent, restoreVersionInEditor } from "./EditorStore";
import { blobFromBase64, imageType, importDrawingFile, isImageFileName, sceneTextFromImage } from "./importDrawing";
import { keepVersion } from "../storage/versions";
import { repairElements } from "./elementRepair";
import { withSizedTexts } from "./unsizedText";
import { reportFailure, showNotice } from "../ui/notices";
import { UNDO_NOTICE_MS } from "../constants";
import { t } from "../i18n/catalogue";

const EXPORT_PADDING = 15;
const sceneFilter = () => ({ name: t("files.sceneFilter"), extensions: ["excalidraw", "json"] });
// Images exported with their scene open as drawings too.
const importFilter = () => ({ name: t("files.sceneFilter"), extensions: ["excalidraw", "json", "png", "svg"] });

// What the actions need of the editor component.
export interface EditorApi {
  getSceneElements(): readonly unknown[];
  getAppState(): Record<string, unknown>;
  getFiles(): BinaryFiles;
  addFiles(files: BinaryFile[]): void;
  updateScene(scene: { elements?: readonly unknown[]; appState?: Record<string, unknown> }): void;
}

export interface Exporters {
  exportToBlob(options: {
    elements: readonly unknown[];
    appState: unknown;
    files: BinaryFiles;
    mimeType: string;
    exportPadding: number;
    getDimensions?: (width: number, height: number) => { width: number; height: number; scale: number };
  }): Promise<Blob>;
  exportToSvg(options: { elements: readonly unknown[]; appState: unknown; files: BinaryFiles; exportPadding: number }): Promise<SVGSVGElement>;
  restoreElements(elements: unknown[], local: null): unknown[];
}

// The choices of the image export dialog.
export interface ImageOptions {
  format: "png" | "svg";
  scale: number; // 1, 2 or 3
  background: boolean;
  darkMode: boolean;
  onlySelected: boolean;
  // The scene travels inside the image, so that it opens again as a drawing.
  embedScene: boolean;
}

export const DEFAULT_IMAGE_OPTIONS: Omit<ImageOptions, "format"> = {
  scale: 1, background: true, darkMode: false, onlySelected: false, embedScene: false,
};

type Element = { id: string; containerId?: string | null; frameId?: string | null };

// The selected elements, with the labels of selected shapes and the
// contents of selected frames.
export function selectedForExport(elements: readonly unknown[], appState: Record<string, unknown>): unknown[] {
  const marked = (appState.selectedElementIds ?? {}) as Record<string, unknown>;
  const chosen = new Set(Object.keys(marked).filter((id) => marked[id]));
  return elements.filter((e) => {
    const { id, containerId, frameId } = e as Element;
    return chosen.has(id) || (containerId != null && chosen.has(containerId)) || (frameId != null && chosen.has(frameId));
  });
}

// The scene file: two-space indentation, `type` and `version` first, and the
// pictures its elements use under `files`.
export function sceneFileText(elements: readonly unknown[], appState: Record<string, unknown>, files?: BinaryFiles): string {
  return JSON.stringify({ type: "excalidraw", version: 2, elements, appState, files: usedFiles(elements, files) }, null, 2);
}


export function download(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

// Writes a scene file where the user chooses (a download in a browser).
export async function exportSceneFile(text: string, name: string): Promise<void> {
  const shell = desktopShell();
  if (shell) {
    try {
      const path = await shell.saveDialog({ title: t("files.exportDrawing"), defaultPath: name, filters: [sceneFilter()] });
      if (path) await shell.writeTextFile(path, text);
      return;
    } catch (error) {
      // The page can still offer the file as a download.
      reportFailure(t("files.exportFailed"), error);
    }
  }
  download(new Blob([text], { type: "application/json" }), name);
}

function pickFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = accept;
    input.style.display = "none";
    input.addEventListener("change", () => {
      resolve(input.files?.[0] ?? null);
      input.remove();
    });
    input.addEventListener("cancel", () => {
      resolve(null);
      input.remove();
    });
    document.body.appendChild(input);
    input.click();
  });
}

function baseName(fallback: string): string {
  const title = editorStore.getState().canvasData?.title;
  return title ? String(title) : fallback;
}

export function drawingFileActions(exporters: Exporters) {
  const api = () => editorStore.getState().excalidrawAPI as EditorApi | null;

  async function applyScene(text: string): Promise<boolean> {
    const editor = api();
    if (!editor) return true;
    const parsed = parseDrawingFile(text);
    if (!isValidDrawingFile(parsed)) return false;
    // Entries the editor cannot make sense of are dropped before they reach
    // the editor or the store; a list with nothing usable is refused.
    const elements = exporters.restoreElements(withSizedTexts(repairElements(parsed.elements)), null);
    if (parsed.elements.length > 0 && elements.length === 0) return false;
    const appState = takeViewFields(parsed.appState);
    const files = takeFiles(parsed.files);
    // What the file replaces is written and kept as a version first, so the
    // import can be undone; without that version nothing is replaced.
    const id = editorStore.getState().canvasData?.id;
    if (!id) return true;
    let before: number | null;
    try {
      await flushPendingSave(id);
      before = await keepVersion(id, "import");
    } catch (error) {
      reportFailure(t("files.importFailed"), error);
      return true;
    }
    // The pictures first, so that the images show as the scene arrives.
    editor.addFiles(Object.values(files));
    editor.updateScene({ elements, appState });
    replaceContent(elements, appState, files);
    if (before !== null) {
      const version = before;
      showNotice({
        key: `imported-${id}`,
        title: t("files.replaced"),
        reason: "",
        retry: () => void restoreVersionInEditor(id, version),
        retryLabel: t("common.undo"),
        durationMs: UNDO_NOTICE_MS,
        info: true,
      });
    }
    return true;
  }

  // The chosen scene file's name and text (of an image, the scene it
  // carries), or nothing when none was chosen. When the native road fails,
  // the page's own picker still serves.
  async function chooseSceneFile(title: string): Promise<{ name: string; text: string } | null> {
    const shell = desktopShell();
    if (shell) {
      try {
        const path = await shell.openDialog({ title, filters: [importFilter()] });
        if (!path) return null;
        const name = path.split("/").pop() ?? path;
        if (!isImageFileName(name)) return { name, text: await shell.readTextFile(path) };
        const bytes = await shell.readFile(path);
        return { name, text: await sceneTextFromImage(blobFromBase64(bytes, imageType(name))) };
      } catch (error) {
        reportFailure(t("files.importFailed"), error);
        return null;
      }
    }
    const file = await pickFile(".json,.excalidraw,.png,.svg");
    if (!file) return null;
    try {
      return { name: file.name, text: isImageFileName(file.name) ? await sceneTextFromImage(file) : await file.text() };
    } catch (error) {
      reportFailure(t("files.importFailed"), error);
      return null;
    }
  }

  // A scene file as a new drawing of its own, which then opens.
  async function handleImportAsNewDrawing(open: (id: string) => void = (id) => window.location.assign(`/canvas/${id}`)): Promise<void> {
    try {
      const chosen = await chooseSceneFile(t("files.importAsNew"));
      if (!chosen) return;
      const canvas = await importDrawingFile(new File([chosen.text], chosen.name), (list) =>
        Promise.resolve(exporters.restoreElements(list, null)),
      );
      open(canvas.id);
    } catch (error) {
      reportFailure(t("files.importFailed"), error);
    }
  }

  async function handleExportToJSON(): Promise<void> {
    const { canvasData, elements, appState, files } = editorStore.getState();
    if (!canvasData) return;
    await exportSceneFile(sceneFileText(elements, appState, files), `${baseName("untitled")}.excalidraw`);
  }

  async function handleImportFromJSON(): Promise<void> {
    const chosen = await chooseSceneFile(t("files.importDrawing"));
    if (!chosen) return;
    try {
      if (!(await applyScene(chosen.text))) window.alert(INVALID_FILE_MESSAGE);
    } catch (error) {
      console.error("Failed to parse imported file:", error);
      window.alert(t("files.parseFailed"));
    }
  }

  // The image as the options say, as a PNG or SVG file's bytes.
  async function renderImage(options: ImageOptions): Promise<Blob> {
    const editor = api();
    if (!editor) throw new Error("the drawing is not open");
    const current = editor.getAppState();
    const all = editor.getSceneElements();
    const elements = options.onlySelected ? selectedForExport(all, current) : all;
    if (elements.length === 0) throw new Error(options.onlySelected ? "nothing is selected" : "the drawing is empty");
    const appState = {
      ...current,
      exportBackground: options.background,
      exportWithDarkMode: options.darkMode,
      exportEmbedScene: options.embedScene,
      exportScale: options.scale,
    };
    const files = editor.getFiles();
    if (options.format === "png") {
      const scale = options.scale;
      return exporters.exportToBlob({
        elements, appState, files, mimeType: "image/png", exportPadding: EXPORT_PADDING,
        getDimensions: (width, height) => ({ width: Math.round(width * scale), height: Math.round(height * scale), scale }),
      });
    }
    const svg = await exporters.exportToSvg({ elements, appState, files, exportPadding: EXPORT_PADDING });
    return new Blob([new XMLSerializer().serializeToString(svg)], { type: "image/svg+xml" });
  }

  // Saves the image where the user says (a native dialog on the desktop, a
  // download in a browser).
  async function exportImage(options: ImageOptions): Promise<void> {
    if (!editorStore.getState().canvasData || !api()) return;
    const kind = options.format === "png" ? "PNG" : "SVG";
    try {
      const blob = await renderImage(options);
      const name = `${baseName("drawing")}.${options.format}`;
      const shell = desktopShell();
      if (shell) {
        try {
          const filter = options.format === "png" ? { name: t("files.pngFilter"), extensions: ["png"] } : { name: t("files.svgFilter"), extensions: ["svg"] };
          const path = await shell.saveDialog({ title: t("export.exportAs", { format: kind }), defaultPath: name, filters: [filter] });
          if (!path) return;
          if (options.format === "png") await shell.writeFile(path, new Uint8Array(await blob.arrayBuffer()));
          else await shell.writeTextFile(path, await blob.text());
          return;
        } catch (error) {
          // An SVG can still be offered as a download.
          reportFailure(t("files.exportImageFailed", { format: kind }), error);
          if (options.format === "png") return;
        }
      }
      download(blob, name);
    } catch (error) {
      reportFailure(t("files.exportImageFailed", { format: kind }), error);
    }
  }

  async function copyPngToClipboard(options: ImageOptions): Promise<boolean> {
    try {
      const blob = await renderImage({ ...options, format: "png" });
      await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
      showNotice({ title: t("export.copied"), reason: "", info: true });
      return true;
    } catch (error) {
      reportFailure(t("export.copyFailed"), error);
      return false;
    }
  }

  const handleExportToPNG = (options: Partial<ImageOptions> = {}) =>
    exportImage({ ...DEFAULT_IMAGE_OPTIONS, ...options, format: "png" });
  const handleExportToSVG = (options: Partial<ImageOptions> = {}) =>
    exportImage({ ...DEFAULT_IMAGE_OPTIONS, ...options, format: "svg" });

  return {
    handleExportToJSON, handleImportFromJSON, handleImportAsNewDrawing, handleExportToPNG, handleExportToSVG,
    renderImage, exportImage, copyPngToClipboard,
  };
}

export type DrawingFileActions = ReturnType<typeof drawingFileActions>;
