// Whether the store takes writes. A database the desktop app could open only
// for reading, or a browser whose storage refuses writes, puts the whole app
// in a read-only mode: drawings open in the editor's view mode, nothing is
// written, the controls that would write are disabled with the reason, and
// exports still work.

import { createStore, useStore } from "zustand";

export const writableStore = createStore<{ readOnly: string | null }>(() => ({ readOnly: null }));

export const useReadOnly = (): string | null => useStore(writableStore, (s) => s.readOnly);
export const isReadOnly = (): boolean => writableStore.getState().readOnly !== null;

export function setReadOnly(reason: string | null): void {
  writableStore.setState({ readOnly: reason });
}
