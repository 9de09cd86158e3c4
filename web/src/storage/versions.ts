// Earlier versions of drawings. Native mode: the host keeps them. Browser
// mode: IndexedDB, one record per drawing holding its versions, thinned with
// age by the same rule as the host's: all of the last hour, the newest of
// each hour for a day, of each day for thirty days, of each week after that;
// named versions always stay.

import { createStore, del, entries, get, set } from "idb-keyval";
import { invoke, isNativeHost } from "../native/bridge";
import { VERSION_EVERY_MS } from "../constants";
import { usedFileIds } from "./files";
import { type Canvas, noDrawing, normalizeCanvas, replaceStoredContent, storedCanvas } from "./storage";

export type VersionReason = "opened" | "autosave" | "import" | "restore" | "manual";

export interface VersionSummary {
  versionId: number;
  createdAt: string;
  reason: VersionReason;
  name: string | null;
  elementCount: number;
  bytes: number;
}

interface StoredVersion extends VersionSummary {
  createdMs: number;
  content: string; // JSON of { elements, appState }
}

let database: ReturnType<typeof createStore> | null = null;
function versionsStore() {
  database ??= createStore("skevo-versions", "versions");
  return database;
}

// The changes to one drawing's record, one after another, so that two never
// read the same list and the second write drops the first one's version.
const queues = new Map<string, Promise<unknown>>();
function inOrder<T>(canvasId: string, change: () => Promise<T>): Promise<T> {
  const mine = (queues.get(canvasId) ?? Promise.resolve()).catch(() => undefined).then(change);
  queues.set(canvasId, mine);
  const done = () => {
    if (queues.get(canvasId) === mine) queues.delete(canvasId);
  };
  mine.then(done, done);
  return mine;
}

const readVersions = async (canvasId: string) => (await get<StoredVersion[]>(canvasId, versionsStore())) ?? [];

const HOUR = 3600_000;
const DAY = 24 * HOUR;

// The versions the rule keeps at `now`, newest first.
export function thinned<T extends { createdMs: number; name: string | null }>(versions: T[], now: number): T[] {
  const seen = new Set<string>();
  const newestFirst = [...versions].sort((a, b) => b.createdMs - a.createdMs);
  return newestFirst.filter((version) => {
    const age = now - version.createdMs;
    if (version.name !== null || age < HOUR) return true;
    const period = age < DAY ? `h${Math.floor(version.createdMs / HOUR)}` : age < 30 * DAY ? `d${Math.floor(version.createdMs / DAY)}` : `w${Math.floor(version.createdMs / (7 * DAY))}`;
    if (seen.has(period)) return false;
    seen.add(period);
    return true;
  });
}

function visibleCount(elements: unknown[]): number {
  return elements.filter((element) => (element as { isDeleted?: unknown } | null)?.isDeleted !== true).length;
}

let lastVersionId = 0;

// Browser mode: keeps the stored content of a drawing as a version; the
// host's keep_version, with the same rules for what is skipped.
function keepBrowserVersion(canvas: Canvas, reason: VersionReason, name: string | null, now = Date.now()): Promise<number | null> {
  return inOrder(canvas.id, () => addVersion(canvas, reason, name, now));
}

async function addVersion(canvas: Canvas, reason: VersionReason, name: string | null, now: number): Promise<number | null> {
  const content = JSON.stringify({ elements: canvas.elements, appState: canvas.appState });
  const versions = await readVersions(canvas.id);
  const newest = versions.reduce<StoredVersion | null>((a, b) => (a && a.createdMs >= b.createdMs ? a : b), null);
  const onRequest = reason === "manual" || reason === "import";
  if (!onRequest && newest?.content === content) return null;
  const elementCount = visibleCount(canvas.elements);
  if ((reason === "opened" || reason === "autosave") && elementCount === 0) return null;
  const versionId = (lastVersionId = Math.max(now, lastVersionId + 1, ...versions.map((v) => v.versionId + 1)));
  const version: StoredVersion = {
    versionId,
    createdAt: new Date(now).toISOString(),
    createdMs: now,
    reason,
    name,
    elementCount,
    bytes: content.length,
    content,
  };
  await set(canvas.id, thinned([...versions, version], now), versionsStore());
  return versionId;
}

export function keepVersionWhileEditing(canvas: Canvas, now = Date.now()): Promise<void> {
  return inOrder(canvas.id, async () => {
    const versions = await readVersions(canvas.id);
    if (versions.some((version) => now - version.createdMs < VERSION_EVERY_MS)) return;
    await addVersion(canvas, "autosave", null, now);
  });
}

export function dropVersions(canvasId: string): Promise<void> {
  return inOrder(canvasId, () => del(canvasId, versionsStore()));
}

// Browser mode: the pictures kept versions use.
export async function versionFileIds(): Promise<Set<string>> {
  const ids = new Set<string>();
  for (const [, versions] of await entries<string, StoredVersion[]>(versionsStore())) {
    for (const version of versions) {
      const { elements } = JSON.parse(version.content) as { elements: unknown[] };
      for (const id of usedFileIds(elements)) ids.add(id);
    }
  }
  return ids;
}

function summary({ versionId, createdAt, reason, name, elementCount, bytes }: StoredVersion): VersionSummary {
  return { versionId, createdAt, reason, name, elementCount, bytes };
}

async function stored(id: string): Promise<Canvas> {
  const canvas = await storedCanvas(id);
  if (!canvas) throw new Error(noDrawing(id));
  return canvas;
}

const noVersion = (id: string, versionId: number) => `no version ${versionId} of drawing ${id}`;

export async function listVersions(id: string): Promise<VersionSummary[]> {
  if (isNativeHost()) {
    const records = await invoke<Record<string, unknown>[]>("list_canvas_versions", { id });
    return records.map((r) => ({
      versionId: r.version_id as number,
      createdAt: r.created_at as string,
      reason: r.reason as VersionReason,
      name: (r.name ?? null) as string | null,
      elementCount: r.element_count as number,
      bytes: r.bytes as number,
    }));
  }
  await stored(id);
  return (await readVersions(id)).sort((a, b) => b.createdMs - a.createdMs).map(summary);
}

// The drawing as it was in that version.
export async function loadVersion(id: string, versionId: number): Promise<Canvas> {
  if (isNativeHost()) return normalizeCanvas(await invoke<Record<string, unknown>>("load_canvas_version", { id, version_id: versionId }));
  const canvas = await stored(id);
  const version = (await readVersions(id)).find((v) => v.versionId === versionId);
  if (!version) throw new Error(noVersion(id, versionId));
  const { elements, appState } = JSON.parse(version.content) as { elements: unknown[]; appState: Record<string, unknown> };
  return { ...canvas, elements, appState, updatedAt: version.createdAt };
}

// Replaces the drawing's content with the version's, after keeping the
// current content as a version of its own.
export async function restoreVersion(id: string, versionId: number): Promise<void> {
  if (isNativeHost()) {
    await invoke("restore_canvas_version", { id, version_id: versionId });
    return;
  }
  const version = await loadVersion(id, versionId);
  await keepBrowserVersion(await stored(id), "restore", null);
  await replaceStoredContent(id, version.elements, version.appState);
}

// "Save version": answers the new version's id.
export async function saveVersion(id: string, name: string | null): Promise<number> {
  if (isNativeHost()) return invoke<number>("save_canvas_version", { id, name });
  const trimmed = name?.trim() || null;
  return (await keepBrowserVersion(await stored(id), "manual", trimmed)) as number;
}

// The editor's own triggers: when a drawing is opened, and before an import
// replaces its content. Answers the new version's id, or null if none was
// needed.
export async function keepVersion(id: string, reason: "opened" | "import"): Promise<number | null> {
  if (isNativeHost()) return invoke<number | null>("keep_canvas_version", { id, reason });
  return keepBrowserVersion(await stored(id), reason, null);
}
