import { memo, useRef } from "react";
import { Pin } from "lucide-react";
import { CanvasActions } from "./CanvasActions";
import { formatUpdatedAt } from "../ui/dates";
import { RenameField } from "./RenameField";
import { useScrollContainer, useVirtualWindow, useWidth } from "../ui/virtualWindow";
import { type Match, useWorkspace } from "./WorkspaceStore";
import { Snippet } from "../ui/Snippet";
import { Preview } from "./Preview";

const GAP = 16;
const MIN_COLUMN = 220;
const ROW_HEIGHT = 192; // a card (176 px) and the gap below it

const DrawingCard = memo(function DrawingCard({
  canvas,
  editing,
  onOpen,
}: {
  canvas: Match;
  editing: boolean;
  onOpen: (id: string) => void;
}) {
  return (
    <div
      className="skevo-card"
      data-testid="drawing-card"
      data-editing={editing || undefined}
      onClick={() => !editing && onOpen(canvas.id)}
    >
      <Preview canvas={canvas} />
      <div className="skevo-card-text">
        <div className="skevo-card-title">
          {canvas.pinned && <Pin size={12} aria-label="Pinned" style={{ marginRight: 4, verticalAlign: -1 }} />}
          {String(canvas.title ?? "")}
        </div>
        <div className="skevo-card-time">{formatUpdatedAt(canvas.updatedAt)}</div>
        {canvas.snippet && <Snippet text={canvas.snippet} />}
      </div>
      <CanvasActions canvas={canvas} />
      {editing && (
        <div style={{ position: "absolute", left: 8, right: 8, bottom: 8 }}>
          <RenameField id={canvas.id} />
        </div>
      )}
    </div>
  );
});

// Cards at least 220 pixels wide, as many to a row as the width holds; long lists render
// only the rows near the visible part of the page.
export function WorkspaceGrid({ canvases, onOpen }: { canvases: Match[]; onOpen: (id: string) => void }) {
  const editingId = useWorkspace((s) => s.editingId);
  const grid = useRef<HTMLDivElement>(null);
  const width = useWidth(grid);
  const columns = Math.max(1, Math.floor((width + GAP) / (MIN_COLUMN + GAP)) || 1);
  const rows = Math.ceil(canvases.length / columns);
  const view = useVirtualWindow(rows, ROW_HEIGHT, useScrollContainer(), grid, 1);
  const shown = canvases.slice(view.start * columns, view.end * columns);
  return (
    <div ref={grid} data-testid="drawing-grid" style={{ paddingTop: view.padTop, paddingBottom: view.padBottom }}>
      <div style={{ display: "grid", gap: GAP, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        {/* Keyed by slot: when a search changes which drawings show, the cards
            already on the page are updated in place instead of being remade. */}
        {shown.map((canvas, slot) => (
          <DrawingCard key={slot} canvas={canvas} editing={editingId === canvas.id} onOpen={onOpen} />
        ))}
      </div>
    </div>
  );
}
