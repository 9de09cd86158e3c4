// The Excalidraw editor with our menu, welcome screen and sidebar tab. Loaded
// on its own, so the workspace never waits for the editor's code.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import {
  DefaultSidebar, Excalidraw, exportToBlob, exportToSvg, MainMenu, restore, restoreElements, Sidebar, WelcomeScreen,
} from "@excalidraw/excalidraw";
import "@excalidraw/excalidraw/index.css";
import "./editor.css";
import { ExportDialog, openExportDialog } from "./ExportDialog";
import { Download, FileCode, FilePlus, Image, Library, PenTool, Upload } from "lucide-react";
import { LibrariesTab } from "../libraries/LibrariesTab";
import type { LibraryItem } from "../libraries/libraryTypes";
import type { UserLibrarySync } from "../libraries/UserLibrarySync";
import type { BinaryFiles } from "../storage/files";
import { drawingFileActions, type Exporters } from "./drawingFileActions";
import { editorCouldNotOpen, handleExcalidrawChange, setExcalidrawAPI, takeOpenedScene, whyNotOpened } from "./EditorStore";
import { setLiveApi } from "./liveEditors";
import { recalledView, rememberView, viewOf, type View } from "./viewMemory";
import { requestLibraryBrowse } from "../libraries/libraryEvents";
import { renderEmbeddable } from "./embeds";
import { useReadOnly } from "../storage/writable";
import { useLanguage } from "../i18n/LanguageStore";
import { useT } from "../i18n/catalogue";
import { drawingShown } from "../ui/firstShown";

export const SKEVO_LIBRARIES_TAB = "skevo-libraries";

interface Props {
  id: string;
  elements: readonly unknown[];
  appState: Record<string, unknown>;
  files: BinaryFiles;
  theme: "light" | "dark";
  library: UserLibrarySync;
  // Whether its tab is the one shown. A hidden editor stays alive (its view,
  // selection and history kept) and takes no part in the page's store.
  active: boolean;
}

const exporters: Exporters = {
  exportToBlob: exportToBlob as Exporters["exportToBlob"],
  exportToSvg: exportToSvg as Exporters["exportToSvg"],
  restoreElements: restoreElements as unknown as Exporters["restoreElements"],
};

// The most shapes a drawing opened with no kept view is fitted with.
const FIT_AT_MOST = 2000;
const VIEW_KEPT_AFTER_MS = 300;

interface SceneApi {
  scrollToContent(target?: unknown, options?: { fitToContent?: boolean; animate?: boolean }): void;
  refresh(): void;
  getSceneElementsIncludingDeleted(): readonly unknown[];
  getAppState(): unknown;
  getFiles(): unknown;
}

interface OpeningScene {
  elements: readonly unknown[];
  appState: Record<string, unknown>;
  files: BinaryFiles;
  libraryItems: unknown;
}

// The editor's initial data: the scene, given when the editor asks for it as
// it opens (once); it restores the scene itself. Should that fail (its scene
// then stays empty and loading), the drawing is shown as one that cannot be
// opened: the check runs once the editor has had its chance, after the tasks
// that follow the answer. Then the scene as given is let go of, the editor
// holding its own form of it (made here, out of the component, so that
// nothing of its first render keeps it).
function sceneAnswer(id: string, scene: OpeningScene, editor: () => SceneApi | null): () => Promise<OpeningScene | null> {
  let given: OpeningScene | null = scene;
  return async () => {
    const answer = given;
    setTimeout(() => {
      given = null;
      const shownCount = editor()?.getSceneElementsIncludingDeleted().length;
      if (!answer || shownCount === undefined) return;
      const opening = (tried: { elements: readonly unknown[]; appState: Record<string, unknown> }) =>
        restore(tried as never, null, null, { repairBindings: true });
      const reason = whyNotOpened(opening, answer.elements, answer.appState, shownCount);
      if (reason) void editorCouldNotOpen(id, reason);
    }, 0);
    return answer;
  };
}

export default function ExcalidrawEditor({ id, elements, appState, files, theme, library, active }: Props) {
  const actions = useMemo(() => drawingFileActions(exporters), []);
  const readOnly = useReadOnly();
  const language = useLanguage();
  const t = useT();
  // The view the user left the drawing at, if one is kept.
  const [recalled] = useState(() => recalledView(id));
  // Handed over once: the editor takes its initial data when it mounts, and
  // each new editor reads the personal library afresh.
  const [initialData] = useState(() =>
    sceneAnswer(id, {
      elements,
      appState: recalled ? { ...appState, scrollX: recalled.scrollX, scrollY: recalled.scrollY, zoom: { value: recalled.zoom } } : appState,
      files,
      libraryItems: library.initialLibraryItems(),
    }, () => own.current),
  );
  // Until the user acts on the editor (a press, a key, a drop, a paste),
  // what it reports is its own form of the stored drawing: missing fields
  // filled in, indices given, text measured once its fonts have loaded.
  // That is what later changes are counted from; opening a drawing and
  // leaving it writes nothing.
  const touched = useRef(false);
  const fitted = useRef(false);
  const view = useRef<View | null>(recalled);
  const keeping = useRef(0);
  const own = useRef<SceneApi | null>(null);
  const shown = useRef(active);
  useEffect(() => {
    const touch = () => {
      if (shown.current) touched.current = true;
    };
    const events = ["pointerdown", "keydown", "drop", "paste", "wheel"] as const;
    for (const name of events) document.addEventListener(name, touch, true);
    return () => {
      for (const name of events) document.removeEventListener(name, touch, true);
    };
  }, []);
  const onChange = (changed: readonly unknown[], state: unknown, changedFiles: unknown) => {
    if (!shown.current || (state as { isLoading?: unknown } | null)?.isLoading === true) return;
    const now = viewOf(state);
    if (now && (now.scrollX !== view.current?.scrollX || now.scrollY !== view.current?.scrollY || now.zoom !== view.current?.zoom)) {
      view.current = now;
      // Kept once the view rests, not on every frame of a pan.
      if (fitted.current) {
        window.clearTimeout(keeping.current);
        keeping.current = window.setTimeout(() => rememberView(id, now), VIEW_KEPT_AFTER_MS);
      }
    }
    if (touched.current) handleExcalidrawChange(changed, state, changedFiles);
    else takeOpenedScene(changed, state, changedFiles);
    drawingShown();
    if (fitted.current) return;
    fitted.current = true;
    // Without a kept view, the drawing is fitted to the window (never
    // zoomed in past 100%), so that its content is in sight. A very large
    // one is centred on its content at 100% instead: drawing thousands of
    // shapes at once at a small zoom would hold the page up for seconds.
    const api = own.current;
    const count = changed.filter((element) => !(element as { isDeleted?: boolean }).isDeleted).length;
    if (!recalled && api && count > 0) {
      queueMicrotask(() => api.scrollToContent(undefined, { fitToContent: count <= FIT_AT_MOST, animate: false }));
    }
  };

  // The editor's own "Browse libraries" link would open the public web site
  // in a new window (an error page offline, and it cannot install here):
  // it opens this app's library browser instead.
  useEffect(() => {
    const browse = (event: MouseEvent) => {
      if (!shown.current || !(event.target instanceof Element) || !event.target.closest("a.library-menu-browse-button")) return;
      event.preventDefault();
      event.stopPropagation();
      requestLibraryBrowse(null);
    };
    document.addEventListener("click", browse, true);
    return () => document.removeEventListener("click", browse, true);
  }, []);
  // Shown, it is the page's editor; hidden, it keeps to itself. A stroke
  // finished a moment ago may not have been notified yet when its tab is
  // left or the page is: this runs before the page writes what is pending
  // (and before the editor goes away, so its scene is still whole).
  useLayoutEffect(() => {
    shown.current = active;
    if (!active) return;
    if (own.current) {
      setExcalidrawAPI(own.current);
      own.current.refresh(); // its place on the page may have changed while hidden
    }
    return () => {
      shown.current = false;
      const api = own.current;
      // Untouched, there is nothing of the user's to write.
      if (api && touched.current) handleExcalidrawChange(api.getSceneElementsIncludingDeleted(), api.getAppState(), api.getFiles());
      window.clearTimeout(keeping.current);
      if (fitted.current && view.current) rememberView(id, view.current);
    };
  }, [active, id]);
  return (
    <>
    {active && <ExportDialog actions={actions} />}
    <Excalidraw
      excalidrawAPI={(api) => {
        own.current = api as unknown as SceneApi;
        setLiveApi(id, api);
        if (shown.current) setExcalidrawAPI(api);
      }}
      theme={theme}
      langCode={language.code}
      viewModeEnabled={readOnly !== null || undefined}
      initialData={initialData as never}
      onChange={onChange}
      onLibraryChange={(items) => library.handleLibraryChange(items as unknown as readonly LibraryItem[])}
      renderEmbeddable={renderEmbeddable}
    >
      <MainMenu>
        <MainMenu.DefaultItems.ClearCanvas />
        <MainMenu.Separator />
        <MainMenu.Item icon={<Download size={16} />} onSelect={() => void actions.handleExportToJSON()}>
          {t("editor.menu.exportFile")}
        </MainMenu.Item>
        {readOnly === null && (
          <>
            <MainMenu.Item icon={<Upload size={16} />} onSelect={() => void actions.handleImportFromJSON()}>
              {t("editor.menu.importFile")}
            </MainMenu.Item>
            <MainMenu.Item icon={<FilePlus size={16} />} onSelect={() => void actions.handleImportAsNewDrawing()}>
              {t("editor.menu.importAsNew")}
            </MainMenu.Item>
          </>
        )}
        <MainMenu.Separator />
        <MainMenu.Item icon={<Image size={16} />} onSelect={() => openExportDialog("png")}>
          {t("editor.menu.exportPng")}
        </MainMenu.Item>
        <MainMenu.Item icon={<FileCode size={16} />} onSelect={() => openExportDialog("svg")}>
          {t("editor.menu.exportSvg")}
        </MainMenu.Item>
        <MainMenu.Separator />
        <MainMenu.DefaultItems.Help />
      </MainMenu>
      <WelcomeScreen>
        <WelcomeScreen.Center>
          <WelcomeScreen.Center.Logo>
            <PenTool size={48} />
          </WelcomeScreen.Center.Logo>
          <WelcomeScreen.Center.Heading>Skevo</WelcomeScreen.Center.Heading>
          <WelcomeScreen.Center.Menu>
            <WelcomeScreen.Center.MenuItemHelp />
          </WelcomeScreen.Center.Menu>
          <div style={{ textAlign: "center" }}>{t("editor.welcome")}</div>
        </WelcomeScreen.Center>
      </WelcomeScreen>
      <DefaultSidebar>
        <DefaultSidebar.TabTriggers>
          <Sidebar.TabTrigger tab={SKEVO_LIBRARIES_TAB} title={t("libraries.skevoLibraries")} aria-label={t("libraries.skevoLibraries")}>
            <Library size={16} />
          </Sidebar.TabTrigger>
        </DefaultSidebar.TabTriggers>
        <Sidebar.Tab tab={SKEVO_LIBRARIES_TAB}>
          <LibrariesTab />
        </Sidebar.Tab>
      </DefaultSidebar>
    </Excalidraw>
    </>
  );
}
