import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Button, Group, Loader, Overlay, Stack, Text } from "@mantine/core";
import { ArrowLeft, Download, Loader2 } from "lucide-react";
import { useNavigate, useParams } from "react-router";
import { installAutosave } from "./autosave";
import { EditorHeader } from "./EditorHeader";
import { editorStore, fetchCanvas, flushPendingSave, reset, resumeCanvas, save, useEditor, type LiveSceneApi } from "./EditorStore";
import { EditorTabs } from "./EditorTabs";
import { dropLive, keepLive, liveEditor, touchLive, useLiveEditors } from "./liveEditors";
import { editorModule, flushEditorsLibrary, liveEditorsElement } from "./LiveEditorsHost";
import { closeTab, neighbourTab, numberedTab, showInTab } from "./tabs";
import { exportSceneFile, sceneFileText } from "./drawingFileActions";
import { isShortcut } from "../ui/shortcuts";
import { CLOSING_NOTICE_DELAY_MS } from "../constants";
import { useT } from "../i18n/catalogue";
import { reasonText } from "../i18n/hostTexts";
import { drawingShown } from "../ui/firstShown";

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
  const [closing, setClosing] = useState(false);
  const live = useLiveEditors();
  const t = useT();

  const show = (to: string | null) => navigate(to ? `/canvas/${to}` : "/");
  // Closing the tab shown shows its neighbour, or the drawings when it was
  // the last.
  const close = (tab: string) => {
    const instead = closeTab(tab);
    dropLive(tab);
    if (tab === id) show(instead);
  };

  // Ctrl+S writes at once; Ctrl+W closes the tab; Ctrl+Tab, Ctrl+Shift+Tab
  // and Ctrl+1…9 show another. Taken before the editor sees them (it would
  // offer to save a file).
  useEffect(() => {
    const take = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
    };
    const withCtrl = (event: KeyboardEvent) => (event.ctrlKey || event.metaKey) && !event.altKey;
    const onKey = (event: KeyboardEvent) => {
      if (isShortcut(event, "s") && id) {
        take(event);
        void save(id);
      } else if (isShortcut(event, "w")) {
        take(event);
        if (id) close(id);
        else show(null);
      } else if (withCtrl(event) && event.key === "Tab") {
        const to = neighbourTab(event.shiftKey ? -1 : 1);
        if (!to) return;
        take(event);
        show(to);
      } else if (withCtrl(event) && !event.shiftKey && /^[1-9]$/.test(event.key)) {
        const to = numberedTab(Number(event.key));
        if (!to) return;
        take(event);
        if (to !== id) show(to);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
    // `close` and `show` are made from `id` and `navigate` alone.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, navigate]);

  // The tab strip names the drawing; leaving the editor leaves the tabs as
  // they are (the workspace opens drawings in the tab last shown), and the
  // editors behind them stay alive.
  useEffect(() => {
    if (id && canvas?.id === id) showInTab(id, String(canvas.title ?? ""));
  }, [id, canvas?.id, canvas?.title]);

  // The editors are drawn above the pages; this page places them.
  const slot = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const editors = liveEditorsElement();
    slot.current?.appendChild(editors);
    return () => editors.remove();
  }, []);

  // The window's title names the drawing.
  useEffect(() => {
    if (!canvas?.title) return;
    document.title = `${canvas.title} — Skevo`;
    return () => {
      document.title = "Skevo";
    };
  }, [canvas?.title]);

  useEffect(() => {
    // A drawing whose editor stayed alive behind its tab is shown as it was
    // left; another is read from the store.
    const kept = id ? liveEditor(id) : undefined;
    if (id && kept?.api) {
      touchLive(id);
      resumeCanvas(kept.canvas, kept.api as LiveSceneApi);
    } else {
      reset();
      void editorModule().catch(() => undefined); // a failure shows where the editor is drawn
      if (id) void fetchCanvas(id);
    }
    if (id) {
      // Opened the usual way, it takes the shown tab's place, and that
      // drawing's editor goes.
      const replaced = showInTab(id, String(kept?.canvas.title ?? ""));
      if (replaced) dropLive(replaced);
    }
    const stopAutosave = installAutosave(id);
    const flush = () => Promise.all([flushPendingSave(id), flushEditorsLibrary()]).then(() => undefined);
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
  }, [id]);

  // A drawing just read gets its editor, which then stays while its tab does
  // (up to the bound).
  useLayoutEffect(() => {
    if (!id || loading || loadError || unopenable || !canvas || canvas.id !== id || liveEditor(id)) return;
    const { elements, appState, files } = editorStore.getState();
    keepLive({ id, canvas, elements, appState, files });
  }, [id, loading, loadError, unopenable, canvas]);
  // A drawing that cannot be shown shows why at once: the rest of the page
  // need not wait for it. An editor that could not take the drawing in goes.
  useEffect(() => {
    if (!loading && (loadError || unopenable)) drawingShown();
    if (unopenable && id) dropLive(id);
  }, [loading, loadError, unopenable, id]);
  const showing = !!(id && canvas && canvas.id === id && !loading && !loadError && !unopenable);
  const liveShown = !!id && live.some((entry) => entry.id === id && entry.api);

  const backToWorkspace = (
    <Button size="xs" variant="subtle" leftSection={<ArrowLeft size={14} />} onClick={() => navigate("/")}>
      {t("editor.back")}
    </Button>
  );
  let content;
  if (loading) {
    content = (
      <Stack align="center" justify="center" h="100%" gap={4}>
        <Loader size="lg" />
        <Text>{t("editor.loading")}</Text>
        <Text size="sm" c="dimmed">
          {t("common.slowNetwork")}
        </Text>
      </Stack>
    );
  } else if (loadError) {
    content = (
      <Stack align="center" justify="center" h="100%" gap={6} maw={400} mx="auto">
        <Text fw={500}>{t("editor.loadFailed")}</Text>
        <Text size="sm">{reasonText(loadError)}</Text>
        <Group gap="xs">
          <Button size="xs" leftSection={<Loader2 size={14} />} onClick={() => id && void fetchCanvas(id)}>
            {t("common.retry")}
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
          <Text fw={500}>{t("editor.unopenable")}</Text>
          <Text size="sm" data-testid="unopenable-reason">
            {unopenable}
          </Text>
          <Text size="sm" c="dimmed">
            {t("editor.unopenableHelp")}
          </Text>
          <Group gap="xs">
            <Button size="xs" leftSection={<Download size={14} />} onClick={exportRaw}>
              {t("editor.exportFile")}
            </Button>
            {backToWorkspace}
          </Group>
        </Stack>
      </div>
    );
  }
  const editors = (
    <div
      ref={slot}
      // Shown from the moment its tab is chosen when the drawing's editor is
      // alive: a hidden editor would measure itself as empty.
      style={{ flex: 1, minHeight: 0, position: "relative", display: showing || liveShown ? undefined : "none" }}
    />
  );

  return (
    <div style={{ display: "flex", flexDirection: "column", height: "100%" }}>
      <EditorTabs onShow={(tab) => tab !== id && show(tab)} onClose={close} />
      {showing && id && <EditorHeader id={id} />}
      {editors}
      {!showing && !liveShown && <div style={{ flex: 1, minHeight: 0 }}>{content}</div>}
      {closing && (
        <Overlay fixed center zIndex={500} backgroundOpacity={0.35}>
          <Group gap="xs" role="status" bg="var(--mantine-color-body)" p="md" style={{ borderRadius: 8 }}>
            <Loader size="sm" />
            <Text>{t("editor.status.saving")}</Text>
          </Group>
        </Overlay>
      )}
    </div>
  );
}
