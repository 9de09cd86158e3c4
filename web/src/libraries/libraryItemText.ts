// Texts shown for library items and saved libraries.

import { isPlainObject } from "../storage/storage";
import type { LibraryItem } from "./libraryTypes";
import { t } from "../i18n/catalogue";
import { dateFormat } from "../i18n/LanguageStore";

function trimmed(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

export function getItemDisplayName(item: LibraryItem, index: number, itemNames: readonly string[]): string {
  return trimmed(item.name) || trimmed(itemNames[index]) || t("libraries.item", { n: index + 1 });
}

// The item's names and the words written in it, lowercased.
export function getItemSearchText(item: LibraryItem, index: number, itemNames: readonly string[]): string {
  const parts: string[] = [];
  if (trimmed(item.name)) parts.push(item.name as string);
  if (trimmed(itemNames[index])) parts.push(itemNames[index]);
  for (const element of Array.isArray(item.elements) ? item.elements : []) {
    if (element.type === "text" && typeof element.text === "string" && element.text) {
      parts.push(element.text);
    } else if (element.type === "arrow" && isPlainObject(element.label)) {
      const label = element.label.text;
      if (typeof label === "string" && label) parts.push(label);
    }
  }
  return parts.join(" ").toLowerCase();
}

const FETCHED = { month: "short", day: "numeric" } as const;

export function formatFetchedAt(fetchedAt: string | null | undefined): string {
  const date = fetchedAt ? new Date(fetchedAt) : null;
  if (!date || Number.isNaN(date.getTime())) return t("libraries.notDownloaded");
  return t("libraries.updatedOn", { date: dateFormat(FETCHED).format(date) });
}
