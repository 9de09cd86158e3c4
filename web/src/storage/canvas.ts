// A drawing as the front end holds it, and the reading of stored records
// (the host's snake_case ones and the browser's own) into that form.

export interface Canvas {
  id: string;
  title: string;
  description?: string | null;
  createdAt: string;
  updatedAt: string;
  elements: unknown[];
  appState: Record<string, unknown>;
  // Set while the drawing is in the trash: when it was put there.
  deletedAt?: string | null;
  pinned?: boolean;
  // From the lists of the host: whether a preview is stored.
  hasPreview?: boolean;
  // The folder it is in; none (null or absent) at the top.
  folderId?: string | null;
  // Browser mode's own mark: the folder whose trashing took it along.
  trashedWith?: string | null;
}

type RawRecord = Record<string, unknown>;

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// A shallow copy without `collaborators`; anything but a plain object is {}.
export function sanitizeAppState(value: unknown): Record<string, unknown> {
  if (!isPlainObject(value)) return {};
  const { collaborators: _dropped, ...rest } = value;
  return rest;
}

function timestamp(record: RawRecord, camel: string, snake: string): string {
  const value = record[camel] ?? record[snake];
  return value === undefined || value === null ? new Date().toISOString() : (value as string);
}

// A summary from the host (no elements or view state), made without the
// copies of the general case: lists of thousands are made on every change.
export function normalizeSummary(record: RawRecord): Canvas {
  const canvas: Canvas = {
    id: record.id as string,
    title: record.title as string,
    description: record.description as string | null | undefined,
    createdAt: timestamp(record, "createdAt", "created_at"),
    updatedAt: timestamp(record, "updatedAt", "updated_at"),
    elements: [],
    appState: {},
    deletedAt: (record.deletedAt ?? record.deleted_at ?? null) as string | null,
  };
  if (record.pinned) canvas.pinned = true;
  if (record.has_preview !== undefined) canvas.hasPreview = !!record.has_preview;
  const folder = record.folderId ?? record.folder_id;
  if (typeof folder === "string") canvas.folderId = folder;
  return canvas;
}

export function normalizeCanvas(record: RawRecord): Canvas {
  return {
    id: record.id as string,
    title: record.title as string,
    description: record.description as string | null | undefined,
    createdAt: timestamp(record, "createdAt", "created_at"),
    updatedAt: timestamp(record, "updatedAt", "updated_at"),
    elements: Array.isArray(record.elements) ? record.elements : [],
    appState: sanitizeAppState(record.appState ?? record.app_state),
    deletedAt: (record.deletedAt ?? record.deleted_at ?? null) as string | null,
    ...(record.pinned ? { pinned: true } : {}),
    ...(record.has_preview === undefined ? {} : { hasPreview: !!record.has_preview }),
    ...(typeof (record.folderId ?? record.folder_id) === "string" ? { folderId: (record.folderId ?? record.folder_id) as string } : {}),
  };
}

// A save or rename that would store nothing fails with the host's text.
export const noDrawing = (id: string) => `no drawing with id ${id}`;
