// Pictures as the editor holds them, and which of them elements use.

// The editor's form of a picture.
export interface BinaryFile {
  id: string;
  mimeType: string;
  dataURL: string;
  created: number;
}

export type BinaryFiles = Record<string, BinaryFile>;

// The picture ids the elements use, deleted elements included (an undo
// brings them back), each once.
export function usedFileIds(elements: readonly unknown[]): string[] {
  const ids = new Set<string>();
  for (const element of elements) {
    const fileId = (element as { type?: unknown; fileId?: unknown } | null)?.fileId;
    if ((element as { type?: unknown } | null)?.type === "image" && typeof fileId === "string") ids.add(fileId);
  }
  return [...ids];
}
