// The page's one autosave timer: armed for 1500 ms while the route has an
// id, nothing is loading and the drawing is "unsaved"; disarmed as soon as
// any of these stops holding. Changes while it runs do not re-arm it.

import { editorStore, save } from "./EditorStore";
import { AUTOSAVE_DELAY_MS } from "../constants";

export function installAutosave(id: string | undefined): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const disarm = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const update = () => {
    const { loading, saveStatus } = editorStore.getState();
    const armed = !!id && !loading && saveStatus === "unsaved";
    if (!armed) disarm();
    else if (timer === null) {
      timer = setTimeout(() => {
        timer = null;
        void save(id!);
      }, AUTOSAVE_DELAY_MS);
    }
  };
  update();
  const unsubscribe = editorStore.subscribe(update);
  return () => {
    unsubscribe();
    disarm();
  };
}
