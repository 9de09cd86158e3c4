// The app's keyboard shortcuts, and when they stay quiet: while the user
// types in one of the editor's own text fields (a text element, a label).

export const OPEN_SETTINGS_REQUESTED = "open-settings-requested";
export const FOCUS_SEARCH_REQUESTED = "focus-search-requested";

export function typingInEditor(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (!target.closest(".excalidraw")) return false;
  return target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement;
}

// Ctrl (or Cmd) with the key and nothing else.
export function isShortcut(event: KeyboardEvent, key: string): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === key;
}

export function requestOpenSettings(): void {
  window.dispatchEvent(new Event(OPEN_SETTINGS_REQUESTED));
}
