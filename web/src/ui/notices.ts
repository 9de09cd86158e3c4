// The one path by which failures reach the user: a notice with the reason
// and, where trying again can help, a "Retry" action. Every failure shown
// here is also logged to the console with its context.

import { createStore, useStore } from "zustand";
import { NOTICE_DURATION_MS } from "../constants";
import { errorMessage } from "./withTimeout";
import { reasonText } from "../i18n/hostTexts";

export interface Notice {
  id: number;
  // A notice with a key replaces the one shown with the same key, so a
  // failure that repeats (an autosave every few seconds) is shown once. One
  // without a key is of the kind its title says: a new one of that kind
  // replaces the older, unless it offers an action of its own (whose
  // target may differ: "Retry" saving one drawing is not another's).
  key?: string;
  title: string;
  reason: string;
  retry?: () => void;
  // The retry button's text, where the action is not simply trying again.
  retryLabel?: string;
  // Closes on its own after this, even with an action ("Undo" is offered
  // for a while, not for good).
  durationMs?: number;
  // News of something done (with a way back), not a failure.
  info?: boolean;
}

export const noticeStore = createStore<{ notices: Notice[] }>(() => ({ notices: [] }));

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

export function dismissNotice(id: number): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  noticeStore.setState({ notices: noticeStore.getState().notices.filter((n) => n.id !== id) });
}

// Removes the notice shown under `key`, if any (the failure is over).
export function clearNotice(key: string): void {
  for (const notice of noticeStore.getState().notices) if (notice.key === key) dismissNotice(notice.id);
}

const kindOf = (notice: Omit<Notice, "id">): string | null =>
  notice.key !== undefined ? `key:${notice.key}` : notice.retry ? null : `title:${notice.title}`;

export function showNotice(notice: Omit<Notice, "id">): number {
  const kind = kindOf(notice);
  if (kind) for (const shown of noticeStore.getState().notices) if (kindOf(shown) === kind) dismissNotice(shown.id);
  const id = nextId++;
  noticeStore.setState({ notices: [...noticeStore.getState().notices, { ...notice, id }] });
  // A notice the user can act on stays until they do, unless it says how long.
  const duration = notice.durationMs ?? (notice.retry ? null : NOTICE_DURATION_MS);
  if (duration !== null) timers.set(id, setTimeout(() => dismissNotice(id), duration));
  return id;
}

// The text a failure is shown with: the host's or the browser's own reason,
// in the chosen language where its kind is known.
export function failureReason(error: unknown): string {
  return reasonText(errorMessage(error) ?? String(error));
}

// Logs `title` with the error and shows both to the user.
export function reportFailure(
  title: string,
  error: unknown,
  options: { retry?: () => void; retryLabel?: string; key?: string } = {},
): void {
  console.error(`${title}:`, error);
  showNotice({ title, reason: failureReason(error), ...options });
}

export function useNotices(): Notice[] {
  return useStore(noticeStore, (s) => s.notices);
}

// For tests: no notices, as at start.
export function resetNotices(): void {
  for (const id of timers.keys()) clearTimeout(timers.get(id));
  timers.clear();
  noticeStore.setState({ notices: [] });
}
