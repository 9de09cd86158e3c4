// Export of the open drawing as a scene file, PNG or SVG, and import of a
// scene file into it. In the desktop app through native dialogs and the
// shell's file service; in a browser (or when the native road fails, for the
// scene file, the SVG and the import) through downloads and the file picker. An import
// into the open drawing can be undone; one as a new drawing leaves it alone.

import { callService, isNativeHost } from "../native/bridge";
import { INVALID_FILE_MESSAGE, isValidDrawingFile, parseDrawingFile, takeFiles, takeViewFields, usedFiles } from "./drawingFile";
import type { BinaryFile, BinaryFiles } from "../storage/files";
import { editorStore, flushPendingSave, replaceContent, restoreVersionInEditor } from "./EditorStore";
import { importDrawingFile } from "./importDrawing";
import { keepVersion } from "../storage/versions";
import { reportFailure, showNotice } from "../ui/notices";
import { UNDO_NOTICE_MS } from "../constants";

const EXPORT_PADDING = 15;
const SCENE_FILTER = { name: "Excalidraw Drawing", extensions: ["excalidraw", "json"] };

// What the actions need of the editor component.
export interface EditorApi {
  getSceneElements(): readonly unknown[];
  getAppState(): Record<string, unknown>;
  getFiles(): BinaryFiles;
  addFiles(files: BinaryFile[]): void;
  updateScene(scene: { elements?: readonly unknown[]; appState?: Record<string, unknown> }): void;
}

export interface Exporters {
  exportToBlob(options: { elements: readonly unknown[]; appState: unknown; files: BinaryFiles; mimeType: string; exportPadding: number }): Promise<Blob>;
  exportToSvg(options: { elements: readonly unknown[]; appState: unknown; files: BinaryFiles; exportPadding: number }): Promise<SVGSVGElement>;
  restoreElements(elements: unknown[], local: null): unknown[];
}

// The scene file: two-space indentation, `type` and `version` first, and the
// pictures its elements use under `files`.
export function sceneFileText(elements: readonly unknown[], appState: Record<string, unknown>, files?: BinaryFiles): string {
  return JSON.stringify({ type: "excalidraw", version: 2, elements, appState, files: usedFiles(elements, files) }, null, 2);
}

const service = callService;

function download(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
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
    const elements = exporters.restoreElements(parsed.elements, null);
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
      reportFailure("Failed to import drawing", error);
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
        title: "Drawing replaced by the imported file",
        reason: "",
        retry: () => void restoreVersionInEditor(id, version),
        retryLabel: "Undo",
        durationMs: UNDO_NOTICE_MS,
        info: true,
      });
    }
    return true;
  }

  // The chosen scene file's name and text, or nothing when none was chosen.
  // When the native road fails, the page's own picker still serves.
  async function chooseSceneFile(title: string): Promise<{ name: string; text: string } | null> {
    if (isNativeHost()) {
      try {
        const path = await service<string | null>("dialog", "open", { title, filters: [SCENE_FILTER] });
        if (!path) return null;
        return { name: path.split("/").pop() ?? path, text: await service<string>("fs", "read_text_file", { path }) };
      } catch (error) {
        reportFailure("Failed to import drawing", error);
      }
    }
    const file = await pickFile(".json,.excalidraw");
    return file ? { name: file.name, text: await file.text() } : null;
  }

  // A scene file as a new drawing of its own, which then opens.
  async function handleImportAsNewDrawing(open: (id: string) => void = (id) => window.location.assign(`/canvas/${id}`)): Promise<void> {
    try {
      const chosen = await chooseSceneFile("Import as New Drawing");
      if (!chosen) return;
      const canvas = await importDrawingFile(new File([chosen.text], chosen.name), (list) =>
        Promise.resolve(exporters.restoreElements(list, null)),
      );
      open(canvas.id);
    } catch (error) {
      reportFailure("Failed to import drawing", error);
    }
  }

  async function handleExportToJSON(): Promise<void> {
    const { canvasData, elements, appState, files } = editorStore.getState();
    if (!canvasData) return;
    const text = sceneFileText(elements, appState, files);
    const name = `${baseName("untitled")}.excalidraw`;
    if (isNativeHost()) {
      try {
        const path = await service<string | null>("dialog", "save", { title: "Export Drawing", defaultPath: name, filters: [SCENE_FILTER] });
        if (path) await service("fs", "write_text_file", { path, contents: text });
        return;
      } catch (error) {
        // The page can still offer the file as a download.
        reportFailure("Failed to export drawing", error);
      }
    }
    download(new Blob([text], { type: "application/json" }), name);
  }

  async function handleImportFromJSON(): Promise<void> {
    const chosen = await chooseSceneFile("Import Drawing");
    if (!chosen) return;
    try {
      if (!(await applyScene(chosen.text))) window.alert(INVALID_FILE_MESSAGE);
    } catch (error) {
      console.error("Failed to parse imported file:", error);
      window.alert("Failed to parse the imported file.");
    }
  }

  async function handleExportToPNG(): Promise<void> {
    const editor = api();
    if (!editorStore.getState().canvasData || !editor) return;
    try {
      const blob = await exporters.exportToBlob({
        elements: editor.getSceneElements(),
        appState: editor.getAppState(),
        files: editor.getFiles(),
        mimeType: "image/png",
        exportPadding: EXPORT_PADDING,
      });
      const name = `${baseName("drawing")}.png`;
      if (isNativeHost()) {
        try {
          const path = await service<string | null>("dialog", "save", { title: "Export PNG", defaultPath: name, filters: [{ name: "PNG Image", extensions: ["png"] }] });
          if (path) await service("fs", "write_file", { path, data: Array.from(new Uint8Array(await blob.arrayBuffer())) });
        } catch (error) {
          reportFailure("Failed to export PNG", error);
        }
        return;
      }
      download(blob, name);
    } catch (error) {
      reportFailure("Failed to export PNG", error);
    }
  }

  async function handleExportToSVG(): Promise<void> {
    const editor = api();
    if (!editorStore.getState().canvasData || !editor) return;
    try {
      const svg = await exporters.exportToSvg({
        elements: editor.getSceneElements(),
        appState: editor.getAppState(),
        files: editor.getFiles(),
        exportPadding: EXPORT_PADDING,
      });
      const text = new XMLSerializer().serializeToString(svg);
      const name = `${baseName("drawing")}.svg`;
      if (isNativeHost()) {
        try {
          const path = await service<string | null>("dialog", "save", { title: "Export SVG", defaultPath: name, filters: [{ name: "SVG Vector Image", extensions: ["svg"] }] });
          if (path) await service("fs", "write_text_file", { path, contents: text });
          return;
        } catch (error) {
          reportFailure("Failed to export SVG", error);
        }
      }
      download(new Blob([text], { type: "image/svg+xml" }), name);
    } catch (error) {
      reportFailure("Failed to export SVG", error);
    }
  }

  return { handleExportToJSON, handleImportFromJSON, handleImportAsNewDrawing, handleExportToPNG, handleExportToSVG };
}

export type DrawingFileActions = ReturnType<typeof drawingFileActions>;
