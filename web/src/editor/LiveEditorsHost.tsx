// The editors kept alive behind the tabs live above the pages, so that they
// last while the workspace or the trash is shown: each keeps its view,
// selection and undo history for as long as its tab stays open. They are
// drawn into one element that the editor page places in its layout while it
// shows, and that is out of the page otherwise.

import { lazy, Suspense, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Loader } from "@mantine/core";
import { useMatch } from "react-router";
import { UserLibrarySync, type LibraryEditorApi } from "../libraries/UserLibrarySync";
import { useEditor } from "./EditorStore";
import { dropAllLive, dropLive, useLiveEditors } from "./liveEditors";
import { closeTab, useTabs } from "./tabs";
import { drawingsStore } from "../storage/DrawingsStore";
import { useTheme } from "../theme/ThemeStore";

// The editor's code is asked for as a drawing is opened, so that it loads
// and runs while the drawing is read rather than after.
export const editorModule = () => import("./ExcalidrawEditor");
const ExcalidrawEditor = lazy(editorModule);

let element: HTMLDivElement | null = null;

// The element the editors are drawn in, for the editor page to place.
export function liveEditorsElement(): HTMLDivElement {
  if (!element) {
    element = document.createElement("div");
    element.className = "skevo-editor";
    element.style.cssText = "position: absolute; inset: 0; overflow: hidden";
  }
  return element;
}

// One link to the personal library for all the editors, attached to the one
// shown.
let library: UserLibrarySync | null = null;

// Writes the editors' pending library changes now.
export function flushEditorsLibrary(): Promise<void> {
  return library?.flush() ?? Promise.resolve();
}

export function LiveEditorsHost() {
  const id = useMatch("/canvas/:id")?.params.id;
  const loading = useEditor((s) => s.loading);
  const loadError = useEditor((s) => s.loadError);
  const unopenable = useEditor((s) => s.unopenable);
  const canvasId = useEditor((s) => s.canvasData?.id);
  const shownApi = useEditor((s) => s.excalidrawAPI) as LibraryEditorApi | null;
  const { mode } = useTheme();
  const live = useLiveEditors();
  const [ownLibrary] = useState(() => new UserLibrarySync());
  // Which editor is the page's own: the drawing the editor page shows, once
  // it is read and can be opened.
  const showing = !!id && canvasId === id && !loading && !loadError && !unopenable;

  useLayoutEffect(() => {
    library = ownLibrary;
    return () => {
      if (library === ownLibrary) library = null;
      void ownLibrary.dispose();
      dropAllLive();
    };
  }, [ownLibrary]);
  const onEditorPage = !!id;
  useEffect(() => (onEditorPage && shownApi ? ownLibrary.attach(shownApi) : undefined), [ownLibrary, shownApi, onEditorPage]);

  // An editor whose tab went (closed, or its drawing replaced by another)
  // goes too.
  const tabs = useTabs((s) => s.tabs);
  useEffect(() => {
    for (const entry of live) if (!tabs.some((t) => t.id === entry.id)) dropLive(entry.id);
  }, [tabs, live]);

  // A drawing that leaves the list (to the trash, or deleted, here or on
  // another device) takes its tab and its editor with it, unless it is the
  // one shown.
  const shownId = useRef(id);
  shownId.current = id;
  useEffect(() => {
    let listed = new Set(drawingsStore.getState().canvases.map((c) => c.id));
    return drawingsStore.subscribe((state) => {
      if (state.isLoading || state.loadError) return;
      const now = new Set(state.canvases.map((c) => c.id));
      for (const gone of listed) if (!now.has(gone) && gone !== shownId.current) closeTab(gone);
      listed = now;
    });
  }, []);

  if (live.length === 0) return null;
  return createPortal(
    live.map((entry) => (
      // Each editor in a form of its own: the editor's tool buttons are
      // radio buttons of one name, which a page groups by form, and one
      // editor's choice must not clear another's. Shown the moment its tab
      // is chosen, it takes input only once it is the page's editor (a
      // render later): a stroke before that would not be saved.
      <form
        key={entry.id}
        data-drawing={entry.id}
        {...(entry.id === id && !showing ? { inert: "" } : {})}
        style={{ position: "absolute", inset: 0, display: entry.id === id ? undefined : "none" }}
        onSubmit={(event) => event.preventDefault()}
      >
        <Suspense fallback={<Loader m="md" size="sm" />}>
          <ExcalidrawEditor
            id={entry.id}
            elements={entry.elements}
            appState={entry.appState}
            files={entry.files}
            theme={mode}
            library={ownLibrary}
            active={showing && entry.id === id}
          />
        </Suspense>
      </form>
    )),
    liveEditorsElement(),
  );
}
