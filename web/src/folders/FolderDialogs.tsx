// The folder dialogs, once for the whole page: a new folder's name, a new
// name, and where to move a folder or drawings. Anything on the page asks
// for one through `askFolderDialog`.

import { createStore, useStore } from "zustand";
import {
  createFolder, type Folder, moveDrawings, moveFolder, renameFolder, useFolders,
} from "./FoldersStore";
import { FolderNameDialog } from "./FolderNameDialog";
import { MoveToDialog } from "./MoveToDialog";
import { useT } from "../i18n/catalogue";
import { useDrawnWhenAsked } from "../ui/drawnWhenAsked";

type Asked =
  | { kind: "new"; parentId: string | null }
  | { kind: "rename"; folder: Folder }
  | { kind: "move-folder"; folder: Folder }
  | { kind: "move-drawings"; drawings: { id: string; folderId?: string | null }[]; folders?: Folder[] };

const dialogStore = createStore<{ asked: Asked | null }>(() => ({ asked: null }));

export const askFolderDialog = (asked: Asked) => dialogStore.setState({ asked });
const close = () => dialogStore.setState({ asked: null });

export function FolderDialogs() {
  const asked = useStore(dialogStore, (s) => s.asked);
  const folders = useFolders();
  const drawingsFrom = asked?.kind === "move-drawings" ? asked.drawings : [];
  const foldersFrom = asked?.kind === "move-drawings" ? (asked.folders ?? []) : asked?.kind === "move-folder" ? [asked.folder] : [];
  const shared = new Set([...drawingsFrom.map((d) => d.folderId ?? null), ...foldersFrom.map((f) => f.parentId)]);
  const items = drawingsFrom.length + foldersFrom.length;
  const t = useT();
  const dialogs = useDrawnWhenAsked(asked !== null);
  if (!dialogs.drawn) return null;
  return (
    <>
      <FolderNameDialog
        opened={dialogs.open && (asked?.kind === "new" || asked?.kind === "rename")}
        title={asked?.kind === "rename" ? t("folders.renameTitle") : t("folders.new")}
        action={asked?.kind === "rename" ? t("actions.rename") : t("folders.create")}
        initial={asked?.kind === "rename" ? asked.folder.name : ""}
        onSubmit={(name) => {
          if (asked?.kind === "new") void createFolder(name, asked.parentId);
          else if (asked?.kind === "rename") void renameFolder(asked.folder.id, name);
        }}
        onClose={close}
      />
      <MoveToDialog
        opened={dialogs.open && (asked?.kind === "move-folder" || asked?.kind === "move-drawings")}
        title={
          asked?.kind === "move-folder"
            ? t("folders.moveNamed", { name: asked.folder.name })
            : foldersFrom.length > 0
              ? items === 1 ? t("folders.moveNamed", { name: foldersFrom[0].name }) : t("folders.moveItems", { count: items })
              : t("folders.moveDrawings", { count: drawingsFrom.length })
        }
        folders={folders}
        moving={foldersFrom.map((f) => f.id)}
        current={shared.size === 1 ? [...shared][0] : undefined}
        onMove={(to, name) => {
          if (asked?.kind === "move-folder") void moveFolder(asked.folder.id, to);
          else if (asked?.kind === "move-drawings") {
            void (async () => {
              for (const folder of foldersFrom) await moveFolder(folder.id, to);
              if (drawingsFrom.length > 0) await moveDrawings(drawingsFrom, to, name);
            })();
          }
        }}
        onClose={close}
      />
    </>
  );
}
