import { memo, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import {
  Button, Card, Checkbox, CloseButton, Group, Loader, Menu, NativeSelect, SegmentedControl, Stack, Text, TextInput, Title, Tooltip,
  VisuallyHidden,
} from "@mantine/core";
import { Dropzone } from "@mantine/dropzone";
import { Download, FileText, FolderInput, LayoutGrid, List, Loader2, PenTool, Plus, Search, Upload } from "lucide-react";
import { askExport, importFolder } from "../folders/FolderFileDialogs";
import { useNavigate, useParams } from "react-router";
import { FolderPlus } from "lucide-react";
import { FolderCards } from "../folders/FolderCards";
import { FolderCrumbs, folderLink } from "../folders/FolderCrumbs";
import { askFolderDialog } from "../folders/FolderDialogs";
import {
  childFolders, folderPath, foldersStore, moveDrawings, moveFolder, useFolders, watchFolders,
} from "../folders/FoldersStore";
import { useStore } from "zustand";
import type { Dropped } from "../folders/dragDrop";
import type { Canvas } from "../storage/storage";
import { SelectionBar } from "./SelectionBar";
import { clearSelection, selectionStore, setShownFolders, toggleFolderSelected } from "./selection";
import { newDrawingTitle, reloadDrawings, sortedDrawings, useListedDrawings, watchDrawings } from "../storage/DrawingsStore";
import { importDrawingFile } from "../editor/importDrawing";
import { addLibraryFile, fileKind } from "../opening/openFiles";
import { WorkspaceGrid } from "./WorkspaceGrid";
import { WorkspaceTable } from "./WorkspaceTable";
import {
  createNewCanvas, matchingCanvases, prepareSearch, searchContent, setSearchHere, setSearchQuery, setSortOrder, setViewMode,
  useWorkspace,
} from "./WorkspaceStore";
import { CONTENT_SEARCH_DELAY_MS, MAX_IMPORT_BYTES } from "../constants";
import { isShortcut } from "../ui/shortcuts";
import { useReadOnly } from "../storage/writable";
import { t as translate, useShownLanguage, useT } from "../i18n/catalogue";
import { reasonText } from "../i18n/hostTexts";

// The folder shown (null at the top), from the address.
function useFolderId(): string | null {
  return useParams().folderId ?? null;
}

// Drops on a folder: drawings move into it, a folder moves inside it.
function dropInto(to: string | null, what: Dropped, canvases: readonly Canvas[], name: string): void {
  if (what.folder && what.folder !== to) void moveFolder(what.folder, to);
  const drawings = canvases.filter((c) => what.drawings.includes(c.id));
  if (drawings.length > 0) void moveDrawings(drawings, to, name);
}

// The drawings the workspace lists: those in the folder shown (at the top,
// those in no folder, or in one that is not listed: a folder another device
// put in the trash leaves no drawing out of sight); a search looks
// everywhere, or, when asked, in the folder shown and the folders inside it.
export function scopedDrawings(
  canvases: readonly Canvas[], folderId: string | null, searching: boolean, searchHere: boolean,
  insideOf: (id: string) => boolean, listed: ReadonlySet<string> | null,
): Canvas[] {
  if (searching && (!searchHere || folderId === null)) return canvases as Canvas[];
  if (searching) return canvases.filter((c) => !!c.folderId && insideOf(c.folderId));
  // Until the folders are read, each drawing is where it says it is.
  const placed = (c: Canvas) => (c.folderId && (!listed || listed.has(c.folderId)) ? c.folderId : null);
  return canvases.filter((c) => placed(c) === folderId);
}

// The page's parts that show the list (the count, the search's "N of M", the
// grid) ask for it with the same inputs in one render: it is made once.
let lastScope: { inputs: unknown[]; drawings: Canvas[] } | null = null;

function useScopedDrawings(): Canvas[] {
  const { canvases } = useListedDrawings();
  const folderId = useFolderId();
  const folders = useFolders();
  const loaded = useStore(foldersStore, (s) => s.loaded);
  const searching = useWorkspace((s) => s.searchQuery !== "");
  const searchHere = useWorkspace((s) => s.searchHere);
  const inputs = [canvases, folderId, folders, loaded, searching, searchHere];
  if (lastScope && inputs.every((input, i) => input === lastScope!.inputs[i])) return lastScope.drawings;
  const drawings = scopedDrawings(
    canvases, folderId, searching, searchHere, (id) => folderPath(folders, id).some((f) => f.id === folderId),
    loaded ? new Set(folders.map((f) => f.id)) : null,
  );
  lastScope = { inputs, drawings };
  return drawings;
}

export function WorkspacePage() {
  const { canvases, isLoading, loadError } = useListedDrawings();
  const folderId = useFolderId();
  const folders = useFolders();
  const here = folderPath(folders, folderId).at(-1);
  const t = useT();
  const subFolders = useMemo(() => childFolders(folders, folderId), [folders, folderId]);
  const selectedFolders = useStore(selectionStore, (s) => s.folders);
  const searching = useWorkspace((s) => s.searchQuery !== "");
  // The empty list has its own "New drawing"; the header's would be a second.
  const scoped = useScopedDrawings();
  const empty = scoped.length === 0 && !isLoading && !loadError;
  const viewMode = useWorkspace((s) => s.viewMode);
  const sortOrder = useWorkspace((s) => s.sortOrder);
  const [importMessage, setImportMessage] = useState<string | null>(null);
  const navigate = useNavigate();
  const readOnly = useReadOnly() !== null;

  useEffect(() => watchDrawings(), []);
  useEffect(() => watchFolders(), []);
  // Another folder, or another search, starts with nothing selected.
  const searchQuery = useWorkspace((s) => s.searchQuery);
  useEffect(() => clearSelection(), [folderId, searchQuery]);
  // Ctrl+A takes the folders shown with the drawings.
  useEffect(() => {
    setShownFolders(searching ? [] : subFolders.map((f) => f.id));
    return () => setShownFolders([]);
  }, [searching, subFolders]);

  const open = useCallback((id: string) => navigate(`/canvas/${id}`), [navigate]);
  const openFolder = useCallback((id: string) => navigate(folderLink(id)), [navigate]);
  const drop = (to: string | null, what: Dropped) =>
    dropInto(to, what, canvases, to ? (folders.find((f) => f.id === to)?.name ?? "") : t("folders.all"));
  // The same function for every render, so that the folder cards are drawn
  // again only when they change.
  const dropping = useRef(drop);
  dropping.current = drop;
  const dropOnFolder = useCallback((to: string, what: Dropped) => dropping.current(to, what), []);
  // Many folders arriving are drawn in a render of their own that yields to
  // the browser, not in the frame that takes them in.
  const shownFolders = useDeferredValue(subFolders);

  // A new drawing goes into the folder shown.
  const create = async (title: string) => {
    const canvas = await createNewCanvas(title, folderId);
    if (canvas) open(canvas.id);
  };

  const picker = useRef<HTMLInputElement>(null);
  const folderPicker = useRef<HTMLInputElement>(null);
  // A file of a kind that cannot be imported, or too large, is refused with
  // the reason before anything is read.
  const takeFile = (file: File) => {
    const refused = importRefusal(file);
    if (refused) setImportMessage(refused);
    else void importFile(file);
  };

  const importFile = async (file: File) => {
    setImportMessage(null);
    try {
      // Only a name a library can have is read here; a drawing (or a
      // picture carrying one) is read once, by the import.
      if (/\.(excalidrawlib|json)$/i.test(file.name)) {
        const handed = { name: file.name, text: await file.text() };
        if (fileKind(handed) === "library") {
          await addLibraryFile(handed);
          return;
        }
      }
      const canvas = await importDrawingFile(file);
      open(canvas.id);
    } catch (error) {
      console.error("Failed to import drawing:", error);
      setImportMessage(error instanceof Error ? error.message : String(error));
    }
  };

  return (
    <>
      <Stack p="lg" gap="md">
        <Group justify="space-between" align="flex-start">
          <div>
            {folderId !== null && <FolderCrumbs folders={folders} folderId={folderId} onDrop={drop} />}
            <Title order={1}>{here ? here.name : folderId ? t("folders.folder") : t("sidebar.drawings")}</Title>
            <DrawingCount />
          </div>
          <Group gap="xs">
            <NativeSelect
              size="xs"
              aria-label={t("workspace.sort")}
              value={sortOrder}
              onChange={(event) => setSortOrder(event.currentTarget.value)}
              data={[
                { value: "updated", label: t("workspace.sortUpdated") },
                { value: "name", label: t("workspace.sortName") },
                { value: "created", label: t("workspace.sortCreated") },
              ]}
            />
            <SegmentedControl
              size="xs"
              aria-label={t("workspace.viewMode")}
              value={viewMode}
              onChange={setViewMode}
              data={[
                { value: "grid", label: <><LayoutGrid size={14} /><VisuallyHidden>{t("workspace.grid")}</VisuallyHidden></> },
                { value: "list", label: <><List size={14} /><VisuallyHidden>{t("workspace.list")}</VisuallyHidden></> },
              ]}
            />
            <Tooltip label={readOnly ? t("common.readOnly") : t("workspace.newFolderTip")}>
              <Button
                variant="default"
                leftSection={<FolderPlus size={16} />}
                disabled={readOnly}
                onClick={() => askFolderDialog({ kind: "new", parentId: folderId })}
              >
                {t("folders.new")}
              </Button>
            </Tooltip>
            <Menu position="bottom-end" withinPortal withInitialFocusPlaceholder={false}>
              <Menu.Target>
                <Button variant="default" leftSection={<Upload size={16} />} disabled={readOnly} title={readOnly ? t("common.readOnly") : undefined}>
                  {t("workspace.import")}
                </Button>
              </Menu.Target>
              <Menu.Dropdown>
                <Menu.Item leftSection={<FileText size={14} />} onClick={() => picker.current?.click()}>
                  {t("workspace.importFiles")}
                </Menu.Item>
                <Menu.Item leftSection={<FolderInput size={14} />} onClick={() => folderPicker.current?.click()}>
                  {t("workspace.importFolder")}
                </Menu.Item>
              </Menu.Dropdown>
            </Menu>
            <Button
              variant="default"
              leftSection={<Download size={16} />}
              onClick={() =>
                askExport(
                  here
                    ? { kind: "export", title: t("actions.exportNamed", { name: here.name }), name: `${here.name}.zip`, scope: { folderId: here.id } }
                    : { kind: "export", title: t("workspace.exportAll"), name: `${t("workspace.zipName")}.zip`, scope: { all: true } },
                )
              }
            >
              {t("actions.exportMore")}
            </Button>
            {!empty && <NewDrawingButton onCreate={create} />}
          </Group>
        </Group>

        <WorkspaceSearch />

        <input
          ref={folderPicker}
          type="file"
          hidden
          multiple
          data-testid="import-folder"
          {...{ webkitdirectory: "" }}
          onChange={(event) => {
            const files = [...(event.currentTarget.files ?? [])];
            event.currentTarget.value = "";
            if (files.length > 0) void importFolder(files.map((file) => ({ file, path: file.webkitRelativePath || file.name })), folderId);
          }}
        />
        <input
          ref={picker}
          type="file"
          hidden
          data-testid="import-files"
          accept={IMPORT_TYPES.join(",")}
          onChange={(event) => {
            const file = event.currentTarget.files?.[0];
            event.currentTarget.value = "";
            if (file) takeFile(file);
          }}
        />
        {/* A file dragged over the window may be dropped anywhere on it. */}
        <Dropzone.FullScreen
          active={!readOnly}
          inputProps={{ "aria-label": t("workspace.filesToImport") }}
          maxSize={MAX_IMPORT_BYTES}
          multiple
          onDrop={(files) => {
            // A folder dropped comes as its files, each with its path in it.
            const inFolders = files.map((file) => ({ file, path: droppedPath(file) }));
            if (inFolders.some((f) => f.path.includes("/"))) void importFolder(inFolders, folderId);
            else if (files[0]) takeFile(files[0]);
          }}
          onReject={(rejections) => setImportMessage(rejections[0]?.errors.map((e) => e.message).join("; ") ?? t("workspace.fileRejected"))}
        >
          <Stack align="center" justify="center" gap="xs" mih="60vh" style={{ pointerEvents: "none" }}>
            <Upload size={40} />
            <Text size="lg">{t("workspace.dropToImport")}</Text>
            <Text size="sm" c="dimmed">
              {t("workspace.dropTypes")}
            </Text>
          </Stack>
        </Dropzone.FullScreen>
        {importMessage && (
          <Text size="sm" c="red" role="alert">
            {importMessage}
          </Text>
        )}

        <SelectionBar shown={scoped} folders={searching ? [] : subFolders} />
        {!searching && (
          <ShownFolderCards folders={shownFolders} selected={selectedFolders} onOpen={openFolder} onDrop={dropOnFolder} onSelect={toggleFolderSelected} />
        )}

        <WorkspaceContent onOpen={open} onCreate={create} />
      </Stack>
    </>
  );
}

// The path of a dropped file under what was dropped ("Trip/map.excalidraw").
function droppedPath(file: File): string {
  const path = (file as File & { path?: string }).path ?? file.webkitRelativePath ?? "";
  return (path || file.name).replace(/^\.?\//, "");
}

const IMPORT_TYPES = [".excalidraw", ".json", ".skevo", ".excalidrawlib", ".png", ".svg"];

export function importRefusal(file: { name: string; size: number }): string | null {
  const name = file.name.toLowerCase();
  if (!IMPORT_TYPES.some((type) => name.endsWith(type))) return translate("workspace.typeRefused", { types: IMPORT_TYPES.join(", ") });
  if (file.size > MAX_IMPORT_BYTES) return translate("workspace.tooLarge", { size: Math.round(MAX_IMPORT_BYTES / (1 << 20)) });
  return null;
}

const ShownFolderCards = memo(FolderCards);

// The screen's one "New drawing" button.
function NewDrawingButton({ onCreate }: { onCreate: (title: string) => Promise<void> }) {
  const isCreating = useWorkspace((s) => s.isCreating);
  const readOnly = useReadOnly() !== null;
  const t = useT();
  return (
    <Tooltip label={t("common.readOnly")} disabled={!readOnly}>
      <Button leftSection={<Plus size={16} />} loading={isCreating} disabled={readOnly} onClick={() => void onCreate(newDrawingTitle())}>
        {t("sidebar.newDrawing")}
      </Button>
    </Tooltip>
  );
}

// The search field with its "N of M" count. It alone (with the content
// below) re-renders on a keystroke.
function WorkspaceSearch() {
  const searchQuery = useWorkspace((s) => s.searchQuery);
  const searchHere = useWorkspace((s) => s.searchHere);
  const inFolder = useFolderId() !== null;
  const canvases = useScopedDrawings();
  const count = canvases.length;
  const contentHits = useWorkspace((s) => s.contentHits);
  const matching = useMemo(() => matchingCanvases(canvases, searchQuery, contentHits).length, [canvases, searchQuery, contentHits]);
  const field = useRef<HTMLInputElement>(null);
  const t = useT();
  // Ctrl+F finds among the drawings, not in the page's text.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isShortcut(event, "f")) return;
      event.preventDefault();
      field.current?.focus();
      field.current?.select();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  // Words inside drawings are looked up once typing pauses.
  useEffect(() => {
    const timer = setTimeout(() => void searchContent(searchQuery), CONTENT_SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [searchQuery, canvases]);
  return (
    <Group gap="xs">
      <TextInput
        ref={field}
        aria-label={t("workspace.search")}
        placeholder={t("workspace.searchPlaceholder")}
        w={256}
        leftSection={<Search size={14} />}
        value={searchQuery}
        onFocus={() => prepareSearch(canvases)}
        onChange={(event) => setSearchQuery(event.currentTarget.value)}
        rightSection={
          searchQuery ? <CloseButton size="sm" aria-label={t("workspace.clearSearchField")} onClick={() => setSearchQuery("")} /> : null
        }
      />
      {inFolder && (
        <Checkbox
          size="xs"
          label={t("workspace.onlyHere")}
          checked={searchHere}
          onChange={(event) => setSearchHere(event.currentTarget.checked)}
        />
      )}
      {searchQuery !== "" && matching !== count && (
        <Text size="sm" c="dimmed">
          {t("workspace.matchOf", { matching, count })}
        </Text>
      )}
    </Group>
  );
}

// "N drawings" of the folder shown.
function DrawingCount() {
  const inFolder = useScopedDrawings().length;
  const searching = useWorkspace((s) => s.searchQuery !== "");
  const { canvases } = useListedDrawings();
  const count = searching ? canvases.length : inFolder;
  const t = useT();
  if (count === 0) return null;
  return (
    <Text size="sm" c="dimmed">
      {t("folderFiles.drawings", { count })}
    </Text>
  );
}

function WorkspaceContent({ onOpen, onCreate }: { onOpen: (id: string) => void; onCreate: (title: string) => Promise<void> }) {
  const { isLoading, loadError } = useListedDrawings();
  const canvases = useScopedDrawings();
  const inFolder = useFolderId() !== null;
  const searchQuery = useWorkspace((s) => s.searchQuery);
  const viewMode = useWorkspace((s) => s.viewMode);
  const contentHits = useWorkspace((s) => s.contentHits);
  const sortOrder = useWorkspace((s) => s.sortOrder);
  // Names sort by the language's collator.
  const language = useShownLanguage().code;
  const sorted = useMemo(() => sortedDrawings(canvases, sortOrder), [canvases, sortOrder, language]);
  const matching = useMemo(() => matchingCanvases(sorted, searchQuery, contentHits), [sorted, searchQuery, contentHits]);
  const count = canvases.length;
  const t = useT();

  const noResults = (
    <Stack align="center" gap={6} py="xl">
      <FileText size={40} />
      <Text>{t("workspace.noResults", { query: searchQuery })}</Text>
      <Button size="xs" variant="subtle" onClick={() => setSearchQuery("")}>
        {t("workspace.clearSearch")}
      </Button>
    </Stack>
  );

  const drawings = (
    <>
      {isLoading && (
        <Group gap={6}>
          <Loader size={14} />
          <Text size="sm" c="dimmed">
            {t("common.refreshing")}
          </Text>
        </Group>
      )}
      {/* Made again in a new language: its cards write dates in its form. */}
      {viewMode === "list" ? (
        <WorkspaceTable key={language} canvases={matching} onOpen={onOpen} />
      ) : (
        <WorkspaceGrid key={language} canvases={matching} onOpen={onOpen} />
      )}
    </>
  );

  let content;
  if (isLoading && count === 0) {
    content = (
      <Card bg="var(--color-background-muted)">
        <Stack align="center" gap={4} py="lg">
          <Loader size="lg" />
          <Text>{t("sidebar.loading")}</Text>
          <Text size="sm" c="dimmed">
            {t("common.slowNetwork")}
          </Text>
        </Stack>
      </Card>
    );
  } else if (loadError) {
    content = (
      <>
        <Card bg="var(--color-background-muted)">
          <Stack align="center" gap={6} maw={400} mx="auto">
            <Text fw={500}>{t("workspace.loadFailed")}</Text>
            <Text size="sm" ta="center">
              {reasonText(loadError)}
            </Text>
            <Button size="xs" variant="light" leftSection={<Loader2 size={14} />} onClick={() => void reloadDrawings()}>
              {t("common.retry")}
            </Button>
            {count > 0 && (
              <Text size="xs" c="dimmed">
                {t("workspace.cachedBelow")}
              </Text>
            )}
          </Stack>
        </Card>
        {count > 0 && (matching.length > 0 ? drawings : noResults)}
      </>
    );
  } else if (matching.length > 0) {
    content = drawings;
  } else if (count === 0) {
    content = (
      <Card bg="var(--color-background-muted)">
        <Stack align="center" gap={6} py="lg">
          <PenTool size={40} />
          <Text fw={500}>{inFolder ? t("workspace.emptyFolder") : t("workspace.empty")}</Text>
          <Text size="sm" c="dimmed">
            {t("workspace.emptyHelp")}
          </Text>
          <NewDrawingButton onCreate={onCreate} />
        </Stack>
      </Card>
    );
  } else {
    content = noResults;
  }

  return content;
}
