import type { Canvas } from "../storage/storage";
import { startEditing, trashCanvasById, useWorkspace } from "./WorkspaceStore";
import { DrawingMenu, type DrawingMenuActions } from "./DrawingMenu";

// The workspace's place for item menus (cards and rows: one shows at a time).
export const WORKSPACE_MENU = "workspace";

// The "⋯" menu of one card or row; its clicks never open the drawing.
export function CanvasActions({ canvas, onOpen }: { canvas: Canvas; onOpen: (id: string) => void }) {
  const deleting = useWorkspace((s) => s.deletingId === canvas.id);
  const actions: DrawingMenuActions = {
    onOpen,
    onRename: (c) => startEditing(c.id, String(c.title ?? "")),
    onTrash: (c) => void trashCanvasById(c.id, String(c.title ?? "")),
  };
  return (
    <div className="skevo-actions" onClick={(event) => event.stopPropagation()}>
      <DrawingMenu canvas={canvas} place={WORKSPACE_MENU} actions={actions} busy={deleting} />
    </div>
  );
}
