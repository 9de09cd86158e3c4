// What a version of a drawing changed against the one kept before it, and
// how long ago it was kept, in words.

import { relativeFormat } from "../i18n/LanguageStore";
import { t } from "../i18n/catalogue";

// The live shapes of a scene: id → the element's version.
export function liveShapes(elements: readonly unknown[]): Map<string, number> {
  const shapes = new Map<string, number>();
  for (const element of elements) {
    const e = element as { id?: unknown; version?: unknown; isDeleted?: unknown } | null;
    if (e && typeof e.id === "string" && e.isDeleted !== true) shapes.set(e.id, typeof e.version === "number" ? e.version : 0);
  }
  return shapes;
}

export interface Changes {
  added: number;
  removed: number;
  changed: number;
}

export function versionChanges(newer: Map<string, number>, older: Map<string, number>): Changes {
  let added = 0;
  let changed = 0;
  for (const [id, version] of newer) {
    const before = older.get(id);
    if (before === undefined) added++;
    else if (before !== version) changed++;
  }
  let removed = 0;
  for (const id of older.keys()) if (!newer.has(id)) removed++;
  return { added, removed, changed };
}


// "2 shapes added, 1 changed"; the oldest version says how many it holds.
export function changesText(changes: Changes | null, count: number): string {
  if (!changes) return t("history.shapeCount", { count });
  const parts: string[] = [];
  // The first part names the shapes; the others only count.
  const part = (what: "added" | "removed" | "changed", n: number) =>
    parts.push(t(parts.length === 0 ? `history.first.${what}` : `history.${what}`, { count: n }));
  if (changes.added) part("added", changes.added);
  if (changes.removed) part("removed", changes.removed);
  if (changes.changed) part("changed", changes.changed);
  return parts.length ? parts.join(t("common.listSeparator")) : t("history.noChange");
}

const RELATIVE = { numeric: "auto" } as const;
const STEPS: [Intl.RelativeTimeFormatUnit, number][] = [
  ["second", 60],
  ["minute", 60],
  ["hour", 24],
  ["day", 7],
  ["week", 4.35],
  ["month", 12],
  ["year", Infinity],
];

// "5 minutes ago", "yesterday", "3 weeks ago"; "" for a time that does not parse.
export function relativeTime(text: string, now: number = Date.now()): string {
  const time = new Date(text).getTime();
  if (Number.isNaN(time)) return "";
  let amount = (time - now) / 1000;
  if (Math.abs(amount) < 45) return relativeFormat(RELATIVE).format(0, "second");
  for (const [unit, size] of STEPS) {
    if (Math.abs(amount) < size) return relativeFormat(RELATIVE).format(Math.round(amount), unit);
    amount /= size;
  }
  return "";
}
