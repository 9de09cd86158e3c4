// The pictures of drawings, kept by the storage backend. A picture is sent
// once: the pictures of each drawing known to be stored are remembered for
// the life of the page, for as long as the drawing uses them (one it lets go
// of may be removed from the store, so it is checked again if it comes back).

import { backend } from "./backend";
import { type BinaryFile, type BinaryFiles, usedFileIds } from "./fileIds";
import { knownFor } from "./knownFiles";

export { type BinaryFile, type BinaryFiles, usedFileIds } from "./fileIds";
export { forgetKnownFiles } from "./knownFiles";

// Stores the pictures the elements use that are not stored yet. Answers
// when they are; a failure (a full disk or quota) rejects.
export async function storeUsedFiles(canvasId: string, elements: readonly unknown[], files: BinaryFiles | undefined): Promise<void> {
  const used = usedFileIds(elements);
  const stored = knownFor(canvasId);
  for (const id of stored) if (!used.includes(id)) stored.delete(id);
  if (!files) return;
  const wanted = used.filter((id) => !stored.has(id) && files[id]?.dataURL);
  if (wanted.length === 0) return;
  const missing = await backend().missingFiles(wanted);
  if (missing.length > 0) {
    await backend().saveFiles(missing.map((id) => files[id]).map(({ id, mimeType, dataURL, created }) => ({ id, mimeType, dataURL, created })));
  }
  for (const id of wanted) stored.add(id);
}

// The stored pictures of a drawing among `ids`; the others are left out.
export async function loadFiles(canvasId: string, ids: readonly string[]): Promise<BinaryFile[]> {
  if (ids.length === 0) return [];
  const found = await backend().loadFiles([...ids]);
  for (const file of found) knownFor(canvasId).add(file.id);
  return found;
}
