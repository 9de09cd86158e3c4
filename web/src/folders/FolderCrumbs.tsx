import { Anchor, Breadcrumbs, Text } from "@mantine/core";
import { Link } from "react-router";
import { type Folder, folderPath } from "./FoldersStore";
import { dropTarget, type Dropped } from "./dragDrop";
import { useT } from "../i18n/catalogue";

export const folderLink = (id: string | null) => (id ? `/folder/${encodeURIComponent(id)}` : "/");

// "All drawings › Work › Client": each step a link (and a place to drop
// drawings), the last the folder shown.
export function FolderCrumbs({
  folders, folderId, onDrop,
}: { folders: readonly Folder[]; folderId: string | null; onDrop: (to: string | null, what: Dropped) => void }) {
  const path = folderPath(folders, folderId);
  const t = useT();
  return (
    <nav aria-label={t("folders.path")}>
      <Breadcrumbs separator="›">
        {[{ id: null, name: t("folders.all") }, ...path].map((step, i, all) =>
          i === all.length - 1 ? (
            <Text key={step.id ?? "top"} size="sm" fw={500} aria-current="page">
              {step.name}
            </Text>
          ) : (
            <Anchor key={step.id ?? "top"} component={Link} to={folderLink(step.id)} size="sm" {...dropTarget((what) => onDrop(step.id, what))}>
              {step.name}
            </Anchor>
          ),
        )}
      </Breadcrumbs>
    </nav>
  );
}
