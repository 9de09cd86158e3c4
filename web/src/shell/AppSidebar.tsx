import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { ActionIcon, Badge, Button, Group, Loader, Modal, NavLink, ScrollArea, Stack, Text, Title, Tooltip } from "@mantine/core";
import {
  FileText, LayoutGrid, Library, Loader2, PanelLeftClose, PanelLeftOpen, PenTool, Plus, Settings, Trash2,
} from "lucide-react";
import { Link, useLocation, useNavigate, useParams } from "react-router";
import { requestLibraryBrowse } from "../libraries/libraryEvents";
import { contextMenuProps, DrawingMenu, type DrawingMenuActions, isMenuKey, openDrawingMenu } from "../workspace/DrawingMenu";
import { useTrashCount } from "../trash/trashCount";
import { RenameField } from "../workspace/RenameField";
import { startEditing, useWorkspace } from "../workspace/WorkspaceStore";
import { FolderTree } from "../folders/FolderTree";
import { watchFolders } from "../folders/FoldersStore";
import { folderLink } from "../folders/FolderCrumbs";
import { dragDrawings } from "../folders/dragDrop";
import { SyncIndicator } from "../sync/SyncIndicator";
import { groupByDay } from "../ui/dates";
import { APP_VERSION } from "../constants";
import {
  createDrawing, newDrawingTitle, reloadDrawings, trashDrawing, useListedDrawings, watchDrawings,
} from "../storage/DrawingsStore";
import type { Canvas } from "../storage/storage";
import { ThemeMenu } from "../theme/ThemeMenu";
import { OPEN_SETTINGS_REQUESTED } from "../ui/shortcuts";
import { useVirtualWindow } from "../ui/virtualWindow";
import { useReadOnly } from "../storage/writable";
import { useT } from "../i18n/catalogue";
import { reasonText } from "../i18n/hostTexts";

const HEADER_HEIGHT = 30;
const ITEM_HEIGHT = 38;

type Row = { section: string; canvas?: Canvas };

// "Pinned", "Today" and "Older" as one run of rows (a heading row, then the
// items), so that long lists render only what is near the visible part.
function sectionRows(pinned: Canvas[], today: Canvas[], older: Canvas[]): Row[] {
  const rows: Row[] = [];
  for (const [section, items] of [["pinned", pinned], ["today", today], ["older", older]] as const) {
    if (items.length === 0) continue;
    rows.push({ section });
    for (const canvas of items) rows.push({ section, canvas });
  }
  return rows;
}

// Code of its own, loaded as it is first opened.
const SettingsDialog = lazy(() => import("../settings/SettingsDialog").then((m) => ({ default: m.SettingsDialog })));

interface Props {
  collapsed: boolean;
  onToggleCollapsed: () => void;
}

export function AppSidebar({ collapsed, onToggleCollapsed }: Props) {
  const { canvases: drawings, isLoading: loading, loadError: error } = useListedDrawings();
  useEffect(() => watchDrawings(), []);
  useEffect(() => watchFolders(), []);
  const [creating, setCreating] = useState(false);
  const [deleting, setDeleting] = useState<string | null>(null);
  const readOnly = useReadOnly() !== null;
  const trashCount = useTrashCount();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const viewport = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const navigate = useNavigate();
  const t = useT();
  // The workspace has its own "New drawing" and its own word for an empty
  // list: the sidebar does not say them twice.
  const path = useLocation().pathname;
  const onWorkspace = path === "/" || path.startsWith("/folder/");
  const { id: openId, folderId: shownFolder } = useParams();
  useEffect(() => {
    const open = () => setSettingsOpen(true);
    window.addEventListener(OPEN_SETTINGS_REQUESTED, open);
    return () => window.removeEventListener(OPEN_SETTINGS_REQUESTED, open);
  }, []);

  const create = async () => {
    setCreating(true);
    try {
      const canvas = await createDrawing(newDrawingTitle());
      if (canvas) navigate(`/canvas/${canvas.id}`);
    } finally {
      setCreating(false);
    }
  };

  const remove = async (id: string, title: string) => {
    setDeleting(id);
    try {
      if ((await trashDrawing(id, title)) && id === openId) navigate("/");
    } finally {
      setDeleting(null);
    }
  };

  // Made once per list, not on every render (scrolling renders each frame).
  const rows = useMemo(() => {
    const pinned = drawings.filter((canvas) => canvas.pinned);
    const { today, older } = groupByDay(pinned.length > 0 ? drawings.filter((canvas) => !canvas.pinned) : drawings);
    return sectionRows(pinned, today, older);
  }, [drawings]);
  // Rows are about as tall as items; headings are few, so the estimate holds.
  const view = useVirtualWindow(rows.length, ITEM_HEIGHT, viewport, list);

  const editingId = useWorkspace((s) => (s.editingIn === "sidebar" ? s.editingId : null));
  const menuActions: DrawingMenuActions = {
    onOpen: (id) => navigate(`/canvas/${id}`),
    onRename: (canvas) => startEditing(canvas.id, String(canvas.title ?? ""), "sidebar"),
    onTrash: (canvas) => void remove(canvas.id, String(canvas.title ?? "")),
  };
  // The drawings are one Tab stop: the open one (or the first) takes it, and
  // the arrow keys, Home and End move among them.
  const order = useMemo(() => rows.filter((row) => row.canvas).map((row) => row.canvas!.id), [rows]);
  const stop = Math.max(0, order.indexOf(openId ?? ""));
  const onItemKey = (event: React.KeyboardEvent<HTMLElement>, canvas: Canvas) => {
    if (isMenuKey(event)) {
      event.preventDefault();
      openDrawingMenu(`sidebar:${canvas.id}`);
      return;
    }
    if (event.key === "F2" && !readOnly) {
      event.preventDefault();
      startEditing(canvas.id, String(canvas.title ?? ""), "sidebar");
      return;
    }
    const index = order.indexOf(canvas.id);
    const moves: Record<string, number> = { ArrowDown: index + 1, ArrowUp: index - 1, Home: 0, End: order.length - 1 };
    if (!(event.key in moves)) return;
    event.preventDefault();
    const target = Math.max(0, Math.min(order.length - 1, moves[event.key]));
    const find = () => list.current?.querySelector<HTMLElement>(`[data-side-index="${target}"]`);
    const take = (element: HTMLElement) => {
      for (const other of list.current?.querySelectorAll<HTMLElement>('[data-side-index][tabindex="0"]') ?? []) other.tabIndex = -1;
      element.tabIndex = 0;
      element.focus();
      element.scrollIntoView({ block: "nearest" });
    };
    const found = find();
    if (found) return take(found);
    // Not rendered yet: bring its place into view, then take it.
    if (viewport.current) viewport.current.scrollTop = Math.max(0, rows.findIndex((row) => row.canvas?.id === order[target]) * ITEM_HEIGHT - 100);
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const later = find();
      if (later) take(later);
    }));
  };

  // The link and its "⋯" menu side by side: a button inside a link is
  // neither reachable by keyboard on its own nor read out right.
  const item = (canvas: Canvas) => {
    const title = String(canvas.title ?? "");
    const index = order.indexOf(canvas.id);
    return (
      <div
        key={canvas.id}
        className="skevo-side-item"
        style={{ position: "relative" }}
        draggable
        onDragStart={(event) => dragDrawings(event, [canvas.id])}
        {...contextMenuProps("sidebar", canvas.id)}
      >
        {editingId === canvas.id && !collapsed ? (
          <div style={{ padding: "4px 8px" }}>
            <RenameField id={canvas.id} />
          </div>
        ) : (
        <NavLink
          component={Link}
          to={`/canvas/${canvas.id}`}
          active={canvas.id === openId}
          noWrap
          label={collapsed ? undefined : title}
          aria-label={collapsed ? title : undefined}
          leftSection={<FileText size={16} />}
          style={collapsed ? undefined : { paddingRight: 36 }}
          data-side-index={index}
          tabIndex={index === stop ? 0 : -1}
          onKeyDown={(event: React.KeyboardEvent<HTMLElement>) => onItemKey(event, canvas)}
        />
        )}
        {!collapsed && editingId !== canvas.id && (
          <div className="skevo-side-actions" style={{ position: "absolute", right: 8, top: "50%", transform: "translateY(-50%)", display: "flex" }}>
            <DrawingMenu canvas={canvas} place="sidebar" actions={menuActions} busy={deleting === canvas.id} />
          </div>
        )}
      </div>
    );
  };

  // The visible rows, each run of one section inside its own section element.
  const sections = () => {
    const shown = rows.slice(view.start, view.end);
    const runs: Row[][] = [];
    for (const row of shown) {
      const run = runs[runs.length - 1];
      if (run && run[0].section === row.section) run.push(row);
      else runs.push([row]);
    }
    return (
      <div ref={list} style={{ paddingTop: view.padTop, paddingBottom: view.padBottom }}>
        {runs.map((run) => (
          <section key={run[0].section} aria-label={t(`sidebar.${run[0].section}`)}>
            {run.map((row) =>
              row.canvas ? (
                item(row.canvas)
              ) : (
                <Text key={`h-${row.section}`} size="xs" c="dimmed" fw={600} px="sm" pt="sm" pb={4} h={HEADER_HEIGHT}>
                  {collapsed ? "" : t(`sidebar.${row.section}`)}
                </Text>
              ),
            )}
          </section>
        ))}
      </div>
    );
  };

  let body;
  if (loading && drawings.length === 0) {
    body = (
      <section aria-label={t("common.loading")}>
        <Stack align="center" gap={4} p="md">
          <Loader size="sm" />
          {!collapsed && (
            <>
              <Text size="sm">{t("sidebar.loading")}</Text>
              <Text size="xs" c="dimmed">
                {t("common.slowNetwork")}
              </Text>
            </>
          )}
        </Stack>
      </section>
    );
  } else if (error) {
    body = (
      <>
        <section aria-label={t("common.error")}>
          <Stack gap={6} p="sm">
            <Text size="sm" c="red" lineClamp={3}>
              {reasonText(error)}
            </Text>
            <Button size="xs" variant="light" leftSection={<Loader2 size={14} />} onClick={() => void reloadDrawings()}>
              {t("common.retry")}
            </Button>
            {drawings.length > 0 && (
              <Text size="xs" c="dimmed">
                {t("sidebar.cached")}
              </Text>
            )}
          </Stack>
        </section>
        {sections()}
      </>
    );
  } else {
    body = (
      <>
        {sections()}
        {drawings.length === 0 && !onWorkspace && (
          <section aria-label={t("sidebar.drawings")}>
            <Stack align="center" gap={6} p="md">
              <Text size="sm" c="dimmed">
                {t("workspace.empty")}
              </Text>
            </Stack>
          </section>
        )}
        {loading && drawings.length > 0 && (
          <Group gap={6} px="sm" py={4}>
            <Loader size={12} />
            <Text size="xs" c="dimmed">
              {t("common.refreshing")}
            </Text>
          </Group>
        )}
      </>
    );
  }

  return (
    <nav
      aria-label={t("sidebar.label")}
      style={{
        height: "100%",
        display: "flex",
        flexDirection: "column",
        background: "var(--color-background-surface)",
        borderInlineEnd: "1px solid var(--color-border)",
      }}
    >
      <Group p="sm" gap={8} wrap="nowrap" title={`Skevo ${APP_VERSION}`}>
        <PenTool size={20} aria-hidden />
        {!collapsed && (
          <Title order={3} size="h4">
            Skevo
          </Title>
        )}
      </Group>
      <div style={{ padding: "0 var(--mantine-spacing-xs) var(--mantine-spacing-xs)" }}>
        <Entry collapsed={collapsed} label={t("sidebar.drawings")} icon={<LayoutGrid size={16} />} to="/" active={path === "/"} />
        <Entry
          collapsed={collapsed}
          label={t("sidebar.trash")}
          icon={<Trash2 size={16} />}
          to="/trash"
          active={path === "/trash"}
          count={trashCount}
        />
        <Entry collapsed={collapsed} label={t("sidebar.libraries")} icon={<Library size={16} />} onClick={() => requestLibraryBrowse(null)} />
        <Entry collapsed={collapsed} label={t("sidebar.settings")} icon={<Settings size={16} />} onClick={() => setSettingsOpen(true)} />
      </div>
      {!onWorkspace && (
        <div style={{ padding: "0 var(--mantine-spacing-sm) var(--mantine-spacing-sm)" }}>
          {collapsed ? (
            <Tooltip label={readOnly ? t("common.readOnly") : t("sidebar.newDrawing")} position="right">
              <ActionIcon variant="filled" aria-label={t("sidebar.newDrawing")} loading={creating} disabled={readOnly} onClick={() => void create()}>
                <Plus size={16} />
              </ActionIcon>
            </Tooltip>
          ) : (
            <Tooltip label={t("common.readOnly")} disabled={!readOnly}>
              <Button fullWidth leftSection={<Plus size={16} />} loading={creating} disabled={readOnly} onClick={() => void create()}>
                {t("sidebar.newDrawing")}
              </Button>
            </Tooltip>
          )}
        </div>
      )}
      <ScrollArea style={{ flex: 1 }} viewportRef={viewport}>
        {!collapsed && (
          <FolderTree shownId={shownFolder ?? null} drawings={drawings} onOpen={(id) => navigate(folderLink(id))} />
        )}
        {body}
      </ScrollArea>
      <Group gap={4} p="sm" justify={collapsed ? "center" : "flex-start"} style={{ borderTop: "1px solid var(--color-border)" }}>
        <ThemeMenu />
        <SyncIndicator />
        <Tooltip label={collapsed ? t("sidebar.expand") : t("sidebar.collapse")} position="right">
          <ActionIcon
            variant="subtle"
            size="sm"
            aria-label={collapsed ? t("sidebar.expand") : t("sidebar.collapse")}
            onClick={onToggleCollapsed}
          >
            {collapsed ? <PanelLeftOpen size={16} /> : <PanelLeftClose size={16} />}
          </ActionIcon>
        </Tooltip>
      </Group>
      <Modal.Root opened={settingsOpen} onClose={() => setSettingsOpen(false)} size={720} closeOnClickOutside={false}>
        <Modal.Overlay />
        {/* The dialog itself carries its name. */}
        <Modal.Content aria-label={t("settings.title")}>
          <Modal.Body>
            <Suspense fallback={<Loader size="sm" />}>
              <SettingsDialog onClose={() => setSettingsOpen(false)} />
            </Suspense>
          </Modal.Body>
        </Modal.Content>
      </Modal.Root>
    </nav>
  );
}

// One labelled entry of the sidebar: a page (a link) or a window (a button).
// Collapsed, it is its icon with the label as its name and tooltip.
function Entry({
  collapsed, label, icon, to, onClick, active, count,
}: {
  collapsed: boolean;
  label: string;
  icon: React.ReactNode;
  to?: string;
  onClick?: () => void;
  active?: boolean;
  count?: number | null;
}) {
  const counted = count ? ` (${count})` : "";
  const shown = {
    active,
    label: collapsed ? undefined : label,
    "aria-label": collapsed ? `${label}${counted}` : undefined,
    leftSection: icon,
    rightSection: !collapsed && count ? <Badge size="sm" variant="light" color="gray">{count}</Badge> : undefined,
  };
  const entry = to ? (
    <NavLink component={Link} to={to} {...shown} />
  ) : (
    <NavLink component="button" type="button" onClick={onClick} {...shown} />
  );
  return collapsed ? <Tooltip label={`${label}${counted}`} position="right">{entry}</Tooltip> : entry;
}
