// Browser mode's versions of drawings, thinned with age by the same rule as
// the host's: all of the last hour, the newest of each hour for a day, of
// each day for thirty days, of each week after that; named versions always
// stay.

import { VERSION_EVERY_MS } from "../../constants";
import type { VersionReason, VersionSummary } from "../backendTypes";
import type { Canvas } from "../canvas";
import { replaceStoredContent, stored } from "./content";
import { usedFileIds } from "../fileIds";
import { inOrder, readContent, readVersions, type StoredVersion, writeVersions } from "./versionStore";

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

// Keeps the stored content of a drawing as a version; the host's
// keep_version, with the same rules for what is skipped.
function keepBrowserVersion(canvas: Canvas, reason: VersionReason, name: string | null, now = Date.now()): Promise<number | null> {
  return inOrder(canvas.id, () => addVersion(canvas, reason, name, now));
}

async function addVersion(canvas: Canvas, reason: VersionReason, name: string | null, now: number): Promise<number | null> {
  const content = JSON.stringify({ elements: canvas.elements, appState: canvas.appState });
  const versions = await readVersions(canvas.id);
  const newest = versions.reduce<StoredVersion | null>((a, b) => (a && a.createdMs >= b.createdMs ? a : b), null);
  const onRequest = reason === "manual" || reason === "import";
  if (!onRequest && newest && (await readContent(canvas.id, newest.versionId)) === content) return null;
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
    fileIds: usedFileIds(canvas.elements),
  };
  const kept = thinned([...versions, version], now);
  const dropped = versions.filter((v) => !kept.includes(v)).map((v) => v.versionId);
  await writeVersions(canvas.id, kept, kept.includes(version) ? { versionId, content } : null, dropped);
  return versionId;
}

export function keepVersionWhileEditing(canvas: Canvas, now = Date.now()): Promise<void> {
  return inOrder(canvas.id, async () => {
    const versions = await readVersions(canvas.id);
    if (versions.some((version) => now - version.createdMs < VERSION_EVERY_MS)) return;
    await addVersion(canvas, "autosave", null, now);
  });
}

function summary({ versionId, createdAt, reason, name, elementCount, bytes }: StoredVersion): VersionSummary {
  return { versionId, createdAt, reason, name, elementCount, bytes };
}

const noVersion = (id: string, versionId: number) => `no version ${versionId} of drawing ${id}`;

export async function listVersions(id: string): Promise<VersionSummary[]> {
  await stored(id);
  return (await readVersions(id)).sort((a, b) => b.createdMs - a.createdMs).map(summary);
}

export async function loadVersion(id: string, versionId: number): Promise<Canvas> {
  const canvas = await stored(id);
  const version = (await readVersions(id)).find((v) => v.versionId === versionId);
  const content = version ? await readContent(id, versionId) : undefined;
  if (!version || content === undefined) throw new Error(noVersion(id, versionId));
  const { elements, appState } = JSON.parse(content) as { elements: unknown[]; appState: Record<string, unknown> };
  return { ...canvas, elements, appState, updatedAt: version.createdAt };
}

export async function restoreVersion(id: string, versionId: number): Promise<void> {
  const version = await loadVersion(id, versionId);
  await keepBrowserVersion(await stored(id), "restore", null);
  await replaceStoredContent(id, version.elements, version.appState);
}

export async function saveVersion(id: string, name: string | null): Promise<number> {
  const trimmed = name?.trim() || null;
  return (await keepBrowserVersion(await stored(id), "manual", trimmed)) as number;
}

export async function keepVersion(id: string, reason: "opened" | "import"): Promise<number | null> {
  return keepBrowserVersion(await stored(id), reason, null);
}
