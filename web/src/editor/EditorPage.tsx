import { lazy, Suspense, useEffect, useState } from "react";
import { Button, Group, Loader, Overlay, Stack, Text } from "@mantine/core";
import { ArrowLeft, Download, Loader2 } from "lucide-react";
import { useNavigate, useParams } from "react-router";
import { UserLibrarySync, type LibraryEditorApi } from "../libraries/UserLibrarySync";
import { installAutosave } from "./autosave";
import { EditorHeader } from "./EditorHeader";
import { editorStore, fetchCanvas, flushPendingSave, reset, save, useEditor } from "./EditorStore";
import { exportSceneFile, sceneFileText } from "./drawingFileActions";
import { isShortcut } from "../ui/shortcuts";
import { useTheme } from "../theme/ThemeStore";
import { CLOSING_NOTICE_DELAY_MS } from "../constants";

// The editor's code is asked for as the page opens, so that it loads and
// runs while the drawing is read rather than after.
const editorModule = () => import("./ExcalidrawEditor");
const ExcalidrawEditor = lazy(editorModule);

declare global {
  interface Window {
    // Asked by the desktop host before its window closes: writes what is not
    // saved yet and answers when done.
    __skevoBeforeClose?: () => Promise<void>;
  }
}

export function EditorPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  const loading = useEditor((s) => s.loading);
  const loadError = useEditor((s) => s.loadError);
  const unopenable = useEditor((s) => s.unopenable);
  const canvas = useEditor((s) => s.canvasData);
  const { mode } = useTheme();
  const excalidrawAPI = useEditor((s) => s.excalidrawAPI) as LibraryEditorApi | null;
  // One link to the personal library for as long as the page is shown;
  // switching drawings keeps it.
  const [library] = useState(() => new UserLibrarySync());
  const [closing, setClosing] = useState(false);

  useEffect(() => () => void library.dispose(), [library]);
  useEffect(() => (excalidrawAPI ? library.attach(excalidrawAPI) : undefined), [library, excalidrawAPI]);

  // Ctrl+S writes at once; Ctrl+W goes back to the drawings. Taken before
  // the editor sees them (it would offer to save a file).
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isShortcut(event, "s") && id) {
        event.preventDefault();
        event.stopPropagation();
        void save(id);
      } else if (isShortcut(event, "w")) {
        event.preventDefault();
        event.stopPropagation();
        navigate("/");
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [id, navigate]);

  // The window's title names the drawing.
  useEffect(() => {
    if (!canvas?.title) return;
    document.title = `${canvas.title} — Skevo`;
    return () => {
      document.title = "Skevo";
    };
  }, [canvas?.title]);

  useEffect(() => {
    reset();
    void editorModule().catch(() => undefined); // a failure shows where the editor is drawn
    if (id) void fetchCanvas(id);
    const stopAutosave = installAutosave(id);
    const flush = () => Promise.all([flushPendingSave(id), library.flush()]).then(() => undefined);
    // The window waits for this before it closes; a long write says so.
    window.__skevoBeforeClose = async () => {
      const slow = setTimeout(() => setClosing(true), CLOSING_NOTICE_DELAY_MS);
      try {
        await flush();
      } finally {
        clearTimeout(slow);
      }
    };
    window.addEventListener("pagehide", flush);
    return () => {
      // Leaving the page or opening another drawing writes pending changes
      // at once instead of dropping them.
      stopAutosave();
      void flush();
      window.removeEventListener("pagehide", flush);
      delete window.__skevoBeforeClose;
    };
  }, [id, library]);

  const backToWorkspace = (
    <Button size="xs" variant="subtle" leftSection={<ArrowLeft size={14} />} onClick={() => navigate("/")}>
      Back to workspace
    </Button>
  );
  let content;
  if (loading) {
    content = (
      <Stack align="center" justify="center" h="100%" gap={4}>
        <Loader size="lg" />
        <Text>Loading drawing…</Text>
        <Text size="sm" c="dimmed">
          Slow network — hang tight
        </Text>
      </Stack>
    );
  } else if (loadError) {
    content = (
      <Stack align="center" justify="center" h="100%" gap={6} maw={400} mx="auto">
        <Text fw={500}>Failed to load drawing</Text>
        <Text size="sm">{loadError}</Text>
        <Group gap="xs">
          <Button size="xs" leftSection={<Loader2 size={14} />} onClick={() => id && void fetchCanvas(id)}>
            Retry
          </Button>
          {backToWorkspace}
        </Group>
      </Stack>
    );
  } else if (unopenable && canvas && id) {
    // What is stored stays as it is: it can be saved as a file, or an
    // earlier version brought back from History.
    const exportRaw = () =>
      void exportSceneFile(
        sceneFileText(Array.isArray(canvas.elements) ? canvas.elements : [], canvas.appState ?? {}, editorStore.getState().files),
        `${String(canvas.title || "untitled")}.excalidraw`,
      );
    content = (
      <div style={{ display: "flex", flexDirection: "column", height: "100%" }}>
        <EditorHeader id={id} />
        <Stack align="center" justify="center" flex={1} gap={6} maw={460} mx="auto" role="alert">
          <Text fw={500}>This drawing could not be opened</Text>
          <Text size="sm" data-testid="unopenable-reason">
            {unopenable}
          </Text>
          <Text size="sm" c="dimmed">
            Nothing of it is changed. Export its file to keep it, or bring back an earlier version from History.
          </Text>
          <Group gap="xs">
            <Button size="xs" leftSection={<Download size={14} />} onClick={exportRaw}>
              Export file
            </Button>
            {backToWorkspace}
          </Group>
        </Stack>
      </div>
    );
  } else if (canvas && id) {
    const { elements, appState, files } = editorStore.getState();
    content = (
      <div style={{ display: "flex", flexDirection: "column", height: "100%" }}>
        <EditorHeader id={id} />
        <div className="skevo-editor" style={{ flex: 1, minHeight: 0, overflow: "hidden", position: "relative" }}>
          <Suspense fallback={<Loader m="md" size="sm" />}>
            <ExcalidrawEditor
              key={canvas.id}
              id={canvas.id}
              elements={elements}
              appState={appState}
              files={files}
              theme={mode}
              library={library}
            />
          </Suspense>
        </div>
      </div>
    );
  }

  return (
    <>
      {content}
      {closing && (
        <Overlay fixed center zIndex={500} backgroundOpacity={0.35}>
          <Group gap="xs" role="status" bg="var(--mantine-color-body)" p="md" style={{ borderRadius: 8 }}>
            <Loader size="sm" />
            <Text>Saving…</Text>
          </Group>
        </Overlay>
      )}
    </>
  );
}
