// The page's one autosave timer, armed while the route has an id, nothing
// is loading and the drawing is "unsaved": a save follows once changes
// pause for AUTOSAVE_DELAY_MS, and at the latest AUTOSAVE_MAX_WAIT_MS after
// the first change not saved, so continuous drawing is saved every couple of
// seconds. A save that failed is tried again after AUTOSAVE_RETRY_MS.

import { editorStore, save, saveRunning } from "./EditorStore";
import { AUTOSAVE_DELAY_MS, AUTOSAVE_MAX_WAIT_MS, AUTOSAVE_RETRY_MS } from "../constants";

export function installAutosave(id: string | undefined): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let since: number | null = null; // when the first change not saved came
  let seen: readonly unknown[] | null = null; // the elements the timer was armed for
  let attempted: readonly unknown[] | null = null; // the elements of the last save begun
  const disarm = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const update = () => {
    const { loading, saveStatus, elements } = editorStore.getState();
    if (!id || loading || saveStatus !== "unsaved") {
      disarm();
      return;
    }
    if (timer !== null && elements === seen) return; // nothing new
    seen = elements;
    const now = Date.now();
    since ??= now;
    // Unsaved again with the very elements of the last save: that save failed.
    const failed = elements === attempted;
    const delay = failed ? AUTOSAVE_RETRY_MS : Math.max(0, Math.min(AUTOSAVE_DELAY_MS, since + AUTOSAVE_MAX_WAIT_MS - now));
    disarm();
    timer = setTimeout(() => {
      timer = null;
      // A save on its way is let finish; its end arms the timer again.
      if (saveRunning()) return;
      since = null;
      attempted = editorStore.getState().elements;
      void save(id);
    }, delay);
  };
  update();
  const unsubscribe = editorStore.subscribe(update);
  return () => {
    unsubscribe();
    disarm();
  };
}
