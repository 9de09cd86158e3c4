// Date texts shown around the drawing lists, in the form of the language
// shown.

import { t } from "../i18n/catalogue";
import { dateFormat } from "../i18n/LanguageStore";

const TIME = { hour: "2-digit", minute: "2-digit" } as const;
const DAY = { month: "short", day: "numeric" } as const;
const DAY_YEAR = { month: "short", day: "numeric", year: "numeric" } as const;

function sameLocalDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// "Today at 04:37 PM", "Mar 3" or "Mar 3, 2024"; "" for a time that does not parse.
export function formatUpdatedAt(text: string, now: Date = new Date()): string {
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return "";
  if (sameLocalDay(time, now)) {
    return t("dates.todayAt", { time: dateFormat(TIME).format(time) });
  }
  return dateFormat(time.getFullYear() !== now.getFullYear() ? DAY_YEAR : DAY).format(time);
}

// Drawings updated at or after local midnight today, and all others (an
// unreadable time counts as older); both keep the order received.
export function groupByDay<T extends { updatedAt: string }>(items: T[], now: Date = new Date()): { today: T[]; older: T[] } {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  // Times in the stored form ("2026-03-01T09:30:00.000Z") compare as text,
  // which spares parsing thousands of dates; others are parsed.
  const midnightText = new Date(midnight).toISOString();
  const today: T[] = [];
  const older: T[] = [];
  for (const item of items) {
    const text = item.updatedAt;
    const isToday = STORED_TIME.test(text) ? text >= midnightText : new Date(text).getTime() >= midnight;
    (isToday ? today : older).push(item);
  }
  return { today, older };
}

const STORED_TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;
