import { type ReactNode, useRef } from "react";
import { Loader, Menu } from "@mantine/core";
import { Copy, Download, ExternalLink, PanelsTopLeft, FolderInput, MoreHorizontal, Pencil, Pin, PinOff, Trash2 } from "lucide-react";
import { askFolderDialog } from "../folders/FolderDialogs";
import { createStore, useStore } from "zustand";
import type { Canvas } from "../storage/storage";
import { duplicateDrawing, pinDrawing } from "../storage/DrawingsStore";
import { exportDrawingById } from "./exportDrawing";
import { useOpenInNewTab } from "../editor/tabs";
import { useReadOnly } from "../storage/writable";
import "./workspace.css";
import { useT } from "../i18n/catalogue";
import { useDrawnWhenAsked } from "../ui/drawnWhenAsked";

// Which item's menu is open ("<place>:<id>"): one at a time, opened by the
// "⋯" button, a right-click or Shift+F10 on the item.
const menuStore = createStore<{ open: string | null }>(() => ({ open: null }));

export const openDrawingMenu = (key: string) => menuStore.setState({ open: key });
const closeMenu = (key: string) => {
  if (menuStore.getState().open === key) menuStore.setState({ open: null });
};

// The keys that open an item's menu from the keyboard.
export const isMenuKey = (event: { key: string; shiftKey: boolean }) =>
  event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);

export interface DrawingMenuActions {
  onOpen: (id: string) => void;
  // Left out where the item cannot be renamed in place.
  onRename?: (canvas: Canvas) => void;
  onTrash: (canvas: Canvas) => void;
}

// The "⋯" button of one drawing and its menu of labelled actions; its clicks
// never open the drawing. Focus goes back to the item's link as it closes.
export function DrawingMenu({
  canvas, place, actions, busy, children,
}: { canvas: Canvas; place: string; actions: DrawingMenuActions; busy?: boolean; children?: ReactNode }) {
  const key = `${place}:${canvas.id}`;
  const opened = useStore(menuStore, (s) => s.open === key);
  const readOnly = useReadOnly() !== null;
  const openInNewTab = useOpenInNewTab();
  const button = useRef<HTMLButtonElement>(null);
  const title = String(canvas.title ?? "");
  const t = useT();
  // A plain button until the menu is first asked for.
  const menu = useDrawnWhenAsked(opened);
  if (busy) return <Loader size={14} aria-label={t("workspace.deleting")} />;
  const label = t("workspace.actionsFor", { title });
  if (!menu.drawn) {
    return (
      <button
        type="button"
        className="skevo-icon-button"
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={false}
        tabIndex={-1}
        onClick={(event) => {
          event.stopPropagation();
          openDrawingMenu(key);
        }}
      >
        <MoreHorizontal size={16} />
      </button>
    );
  }
  // Disabled items say why in their title (a disabled item takes no tooltip).
  const writes = readOnly ? { disabled: true, title: t("common.readOnly") } : {};
  return (
    <Menu
      opened={menu.open}
      onChange={(open) => (open ? openDrawingMenu(key) : closeMenu(key))}
      position="bottom-end"
      width={200}
      withinPortal
      returnFocus={false}
      // The first item takes focus as the menu opens, as a context menu's does.
      withInitialFocusPlaceholder={false}
      onClose={() => {
        // Back to the item the menu belongs to, as a context menu does.
        const item = button.current?.closest("[data-menu-item]")?.querySelector<HTMLElement>("[data-index], a");
        requestAnimationFrame(() => item?.isConnected && item.focus());
      }}
    >
      <Menu.Target>
        <button
          ref={button}
          type="button"
          className="skevo-icon-button"
          aria-label={label}
          tabIndex={-1}
          onClick={(event) => event.stopPropagation()}
        >
          <MoreHorizontal size={16} />
        </button>
      </Menu.Target>
      <Menu.Dropdown onClick={(event) => event.stopPropagation()} aria-label={label}>
        <Menu.Item leftSection={<ExternalLink size={14} />} onClick={() => actions.onOpen(canvas.id)}>
          {t("actions.open")}
        </Menu.Item>
        <Menu.Item leftSection={<PanelsTopLeft size={14} />} onClick={() => openInNewTab(canvas.id, title)}>
          {t("actions.openInNewTab")}
        </Menu.Item>
        {children}
        {actions.onRename && (
          <Menu.Item leftSection={<Pencil size={14} />} {...writes} onClick={() => actions.onRename?.(canvas)}>
            {t("actions.rename")}
          </Menu.Item>
        )}
        <Menu.Item leftSection={<Copy size={14} />} {...writes} onClick={() => void duplicateDrawing(canvas.id)}>
          {t("actions.duplicate")}
        </Menu.Item>
        <Menu.Item
          leftSection={canvas.pinned ? <PinOff size={14} /> : <Pin size={14} />}
          {...writes}
          onClick={() => void pinDrawing(canvas.id, !canvas.pinned)}
        >
          {canvas.pinned ? t("actions.unpin") : t("actions.pin")}
        </Menu.Item>
        <Menu.Item
          leftSection={<FolderInput size={14} />}
          {...writes}
          onClick={() => askFolderDialog({ kind: "move-drawings", drawings: [canvas] })}
        >
          {t("actions.moveTo")}
        </Menu.Item>
        <Menu.Item leftSection={<Download size={14} />} onClick={() => void exportDrawingById(canvas.id)}>
          {t("actions.export")}
        </Menu.Item>
        <Menu.Divider />
        <Menu.Item color="red" c="var(--mantine-color-red-text)" leftSection={<Trash2 size={14} />} {...writes} onClick={() => actions.onTrash(canvas)}>
          {t("actions.trash")}
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}

// Props for an item: a right-click opens its menu in place of the page's.
export function contextMenuProps(place: string, id: string) {
  return {
    "data-menu-item": true,
    onContextMenu: (event: React.MouseEvent) => {
      event.preventDefault();
      openDrawingMenu(`${place}:${id}`);
    },
  };
}
