// Export of a stored drawing as a scene file, without opening it: its live
// shapes and the pictures they use, under a file name made from its title.

import { exportSceneFile, sceneFileText } from "../editor/drawingFileActions";
import { sceneFileName } from "../editor/drawingFile";
import { sanitizeAppState } from "../storage/canvas";
import { type BinaryFiles, loadFiles, usedFileIds } from "../storage/files";
import { loadCanvas, noDrawing } from "../storage/storage";
import { reportFailure } from "../ui/notices";
import { t } from "../i18n/catalogue";

export async function exportDrawingById(id: string): Promise<void> {
  try {
    const canvas = await loadCanvas(id);
    if (!canvas) throw new Error(noDrawing(id));
    const elements = canvas.elements.filter((e) => !(e as { isDeleted?: boolean } | null)?.isDeleted);
    const files: BinaryFiles = {};
    for (const file of await loadFiles(id, usedFileIds(elements))) files[file.id] = file;
    await exportSceneFile(sceneFileText(elements, sanitizeAppState(canvas.appState), files), sceneFileName(String(canvas.title ?? "")));
  } catch (error) {
    reportFailure(t("files.exportFailed"), error);
  }
}
