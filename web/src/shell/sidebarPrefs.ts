// The sidebar's remembered collapsed flag and width.

export const COLLAPSED_KEY = "skevo-sidebar-collapsed";
export const WIDTH_KEY = "skevo-sidebar-width";
export const MIN_WIDTH = 200;
export const MAX_WIDTH = 320;
export const DEFAULT_WIDTH = 240;
export const COLLAPSED_WIDTH = 64;

export function readCollapsed(): boolean {
  try {
    return window.localStorage.getItem(COLLAPSED_KEY) === "true";
  } catch {
    return false;
  }
}

export function writeCollapsed(collapsed: boolean): void {
  try {
    window.localStorage.setItem(COLLAPSED_KEY, collapsed ? "true" : "false");
  } catch {
    // Not remembered; the sidebar still works.
  }
}

export function clampWidth(width: number): number {
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, width));
}

export function readWidth(): number {
  try {
    const stored = window.localStorage.getItem(WIDTH_KEY);
    const width = stored === null ? NaN : Number(stored);
    return Number.isFinite(width) ? clampWidth(width) : DEFAULT_WIDTH;
  } catch {
    return DEFAULT_WIDTH;
  }
}

export function writeWidth(width: number): void {
  try {
    window.localStorage.setItem(WIDTH_KEY, String(Math.round(clampWidth(width))));
  } catch {
    // Not remembered.
  }
}
