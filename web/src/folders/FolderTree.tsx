import { useDeferredValue, useState } from "react";
import { NavLink, Text } from "@mantine/core";
import { ChevronDown, ChevronRight, Folder as FolderIcon, FolderOpen } from "lucide-react";
import { Link } from "react-router";
import { folderLink } from "./FolderCrumbs";
import { FolderMenu } from "./FolderCards";
import { childFolders, type Folder, moveDrawings, moveFolder, useFolders } from "./FoldersStore";
import { dragFolder, dropTarget, type Dropped } from "./dragDrop";
import { useT } from "../i18n/catalogue";

const OPEN_KEY = "skevo:open-folders";

function readOpen(): Set<string> {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(OPEN_KEY) ?? "[]");
    return new Set(Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === "string") : []);
  } catch {
    return new Set();
  }
}

// The folder tree of the sidebar: each folder a link (the one shown is
// marked), opened and closed by its chevron (kept for the next visit), a
// place to drop drawings and folders, and a "⋯" menu. Arrow keys move
// between the folders shown; Right opens one, Left closes it.
export function FolderTree({
  shownId, drawings, onOpen,
}: { shownId: string | null; drawings: readonly { id: string; folderId?: string | null }[]; onOpen: (id: string) => void }) {
  // Many folders arriving are drawn in a render of their own that yields to
  // the browser, not in the frame that takes them in.
  const folders = useDeferredValue(useFolders());
  const [open, setOpen] = useState(readOpen);
  const t = useT();
  if (folders.length === 0) return null;
  const toggle = (id: string, to?: boolean) => {
    const next = new Set(open);
    if (to ?? !next.has(id)) next.add(id);
    else next.delete(id);
    setOpen(next);
    try {
      localStorage.setItem(OPEN_KEY, JSON.stringify([...next]));
    } catch {
      // kept for this page only
    }
  };
  const drop = (to: string, what: Dropped) => {
    if (what.folder && what.folder !== to) void moveFolder(what.folder, to);
    const moving = drawings.filter((d) => what.drawings.includes(d.id));
    if (moving.length > 0) void moveDrawings(moving, to, folders.find((f) => f.id === to)?.name ?? "");
  };
  const onKey = (event: React.KeyboardEvent<HTMLElement>, folder: Folder, hasChildren: boolean) => {
    const links = [...(event.currentTarget.closest("[data-folder-tree]")?.querySelectorAll<HTMLElement>("[data-folder-link]") ?? [])];
    const at = links.indexOf(event.currentTarget);
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: links.length - 1 }[event.key];
    if (to !== undefined) {
      event.preventDefault();
      links[Math.max(0, Math.min(links.length - 1, to))]?.focus();
    } else if (event.key === "ArrowRight" && hasChildren) {
      event.preventDefault();
      toggle(folder.id, true);
    } else if (event.key === "ArrowLeft") {
      event.preventDefault();
      toggle(folder.id, false);
    }
  };
  const branch = (parentId: string | null, depth: number): React.ReactNode =>
    childFolders(folders, parentId).map((folder) => {
      const children = childFolders(folders, folder.id).length > 0;
      const expanded = open.has(folder.id);
      return (
        <div key={folder.id} role="none">
          <div
            className="skevo-side-item skevo-tree-row"
            style={{ position: "relative", paddingLeft: depth * 12 }}
            draggable
            onDragStart={(event) => dragFolder(event, folder.id)}
            {...dropTarget((what) => drop(folder.id, what))}
          >
            <button
              type="button"
              className="skevo-icon-button skevo-tree-toggle"
              aria-label={expanded ? t("folders.collapse", { name: folder.name }) : t("folders.expand", { name: folder.name })}
              aria-expanded={expanded}
              tabIndex={-1}
              style={{ visibility: children ? "visible" : "hidden" }}
              onClick={() => toggle(folder.id)}
            >
              {expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
            </button>
            <NavLink
              component={Link}
              to={folderLink(folder.id)}
              active={folder.id === shownId}
              noWrap
              label={folder.name}
              leftSection={expanded ? <FolderOpen size={16} /> : <FolderIcon size={16} />}
              data-folder-link
              aria-expanded={children ? expanded : undefined}
              style={{ paddingRight: 36 }}
              onKeyDown={(event: React.KeyboardEvent<HTMLElement>) => onKey(event, folder, children)}
            />
            <div className="skevo-side-actions" style={{ position: "absolute", right: 8, top: "50%", transform: "translateY(-50%)" }}>
              <FolderMenu folder={folder} onOpen={onOpen} />
            </div>
          </div>
          {expanded && branch(folder.id, depth + 1)}
        </div>
      );
    });
  return (
    <section aria-label={t("folders.label")} data-folder-tree>
      <Text size="xs" c="dimmed" fw={600} px="sm" pt="sm" pb={4}>
        {t("folders.label")}
      </Text>
      {branch(null, 0)}
    </section>
  );
}
