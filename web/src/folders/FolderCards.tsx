import { Menu, VisuallyHidden } from "@mantine/core";
import { Download, ExternalLink, Folder as FolderIcon, FolderInput, MoreHorizontal, Pencil, Trash2 } from "lucide-react";
import { askExport } from "./FolderFileDialogs";
import { useState } from "react";
import { useReadOnly } from "../storage/writable";
import { askFolderDialog } from "./FolderDialogs";
import { folderLink } from "./FolderCrumbs";
import { type Folder, trashFolder } from "./FoldersStore";
import { dragFolder, dropTarget, type Dropped } from "./dragDrop";
import "./folders.css";
import { useT } from "../i18n/catalogue";

interface Handlers {
  onOpen: (id: string) => void;
  onDrop: (to: string, what: Dropped) => void;
  // Ctrl/Cmd-click or Shift-click: the folder joins or leaves the selection.
  onSelect: (id: string) => void;
}

// The sub-folders of the folder shown, before its drawings: each a link,
// a place to drop drawings and folders, and a "⋯" menu.
export function FolderCards({ folders, selected, ...handlers }: { folders: readonly Folder[]; selected: ReadonlySet<string> } & Handlers) {
  const t = useT();
  if (folders.length === 0) return null;
  return (
    <section aria-label={t("folders.label")} className="skevo-folder-grid">
      {folders.map((folder) => (
        <FolderCard key={folder.id} folder={folder} selected={selected.has(folder.id)} {...handlers} />
      ))}
    </section>
  );
}

// A plain click opens the folder; with Ctrl/Cmd or Shift it selects it.
function FolderCard({ folder, selected, onOpen, onDrop, onSelect }: { folder: Folder; selected: boolean } & Handlers) {
  const t = useT();
  return (
    <div
      className="skevo-folder-card"
      data-testid="folder-card"
      data-selected={selected || undefined}
      draggable
      onDragStart={(event) => dragFolder(event, folder.id)}
      {...dropTarget((what) => onDrop(folder.id, what))}
    >
      <FolderIcon size={18} aria-hidden />
      <a className="skevo-folder-name" href={folderLink(folder.id)} onClick={(event) => {
        event.preventDefault();
        if (event.ctrlKey || event.metaKey || event.shiftKey) onSelect(folder.id);
        else onOpen(folder.id);
      }}>
        {selected && <VisuallyHidden>{t("selection.selectedPrefix")}</VisuallyHidden>}
        {folder.name}
      </a>
      <span className="skevo-folder-count">{folder.drawingCount}</span>
      <FolderMenu folder={folder} onOpen={onOpen} />
    </div>
  );
}

export function FolderMenu({ folder, onOpen }: { folder: Folder; onOpen: (id: string) => void }) {
  const readOnly = useReadOnly() !== null;
  const t = useT();
  // A plain button until the menu is first opened: a menu on each of many
  // cards costs more to draw than the cards.
  const [opened, setOpened] = useState<boolean | null>(null);
  const writes = readOnly ? { disabled: true, title: t("common.readOnly") } : {};
  const label = t("folders.actionsFor", { name: folder.name });
  if (opened === null) {
    return (
      <button type="button" className="skevo-icon-button" aria-label={label} aria-haspopup="menu" aria-expanded={false} onClick={() => setOpened(true)}>
        <MoreHorizontal size={16} />
      </button>
    );
  }
  return (
    <Menu opened={opened} onChange={setOpened} position="bottom-end" width={200} withinPortal withInitialFocusPlaceholder={false}>
      <Menu.Target>
        <button type="button" className="skevo-icon-button" aria-label={label}>
          <MoreHorizontal size={16} />
        </button>
      </Menu.Target>
      <Menu.Dropdown>
        <Menu.Item leftSection={<ExternalLink size={14} />} onClick={() => onOpen(folder.id)}>
          {t("actions.open")}
        </Menu.Item>
        <Menu.Item leftSection={<Pencil size={14} />} {...writes} onClick={() => askFolderDialog({ kind: "rename", folder })}>
          {t("actions.rename")}
        </Menu.Item>
        <Menu.Item leftSection={<FolderInput size={14} />} {...writes} onClick={() => askFolderDialog({ kind: "move-folder", folder })}>
          {t("actions.moveTo")}
        </Menu.Item>
        <Menu.Item
          leftSection={<Download size={14} />}
          onClick={() => askExport({ kind: "export", title: t("actions.exportNamed", { name: folder.name }), name: `${folder.name}.zip`, scope: { folderId: folder.id } })}
        >
          {t("actions.exportMore")}
        </Menu.Item>
        <Menu.Divider />
        <Menu.Item
          color="red"
          c="var(--mantine-color-red-text)"
          leftSection={<Trash2 size={14} />}
          {...writes}
          onClick={() => void trashFolder(folder)}
        >
          {t("actions.trash")}
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}
