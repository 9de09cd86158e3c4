import { type KeyboardEvent, memo, useCallback, useRef } from "react";
import { Pin } from "lucide-react";
import { CanvasActions, WORKSPACE_MENU } from "./CanvasActions";
import { contextMenuProps } from "./DrawingMenu";
import { dragDrawings } from "../folders/dragDrop";
import { VisuallyHidden } from "@mantine/core";
import { clickSelects, draggedIds, useIsSelected } from "./selection";
import { formatUpdatedAt } from "../ui/dates";
import { RenameField } from "./RenameField";
import { useScrollContainer, useVirtualWindow, useWidth } from "../ui/virtualWindow";
import { type Match, useWorkspace } from "./WorkspaceStore";
import { Snippet } from "../ui/Snippet";
import { Preview } from "./Preview";
import { onDrawingKey, rememberFocus, tabIndexOf } from "./rovingFocus";
import { t } from "../i18n/catalogue";

const GAP = 16;
const MIN_COLUMN = 220;
const ROW_HEIGHT = 192; // a card (176 px) and the gap below it

type KeyHandler = (event: KeyboardEvent<HTMLElement>, index: number) => void;
type PickHandler = (event: React.MouseEvent, index: number) => void;

const DrawingCard = memo(function DrawingCard({
  canvas,
  editing,
  onOpen,
  index,
  tabIndex,
  onKey,
  onPick,
}: {
  canvas: Match;
  editing: boolean;
  onOpen: (id: string) => void;
  index: number;
  tabIndex: 0 | -1;
  onKey: KeyHandler;
  onPick: PickHandler;
}) {
  const selected = useIsSelected(canvas.id);
  return (
    <div
      className="skevo-card"
      data-testid="drawing-card"
      data-editing={editing || undefined}
      data-selected={selected || undefined}
      onClick={(event) => !editing && onPick(event, index)}
      draggable={!editing}
      onDragStart={(event) => dragDrawings(event, draggedIds(canvas.id))}
      {...contextMenuProps(WORKSPACE_MENU, canvas.id)}
    >
      <Preview canvas={canvas} />
      <div className="skevo-card-text">
        {/* The card's one stop for the keyboard: a link to the drawing. */}
        <a
          className="skevo-card-title"
          href={`/canvas/${encodeURIComponent(canvas.id)}`}
          data-index={index}
          tabIndex={tabIndex}
          onFocus={() => rememberFocus(index)}
          onKeyDown={(event) => onKey(event, index)}
          onClick={(event) => {
            event.preventDefault();
            event.stopPropagation();
            if (!editing) onPick(event, index);
          }}
        >
          {selected && <VisuallyHidden>{t("selection.selectedPrefix")}</VisuallyHidden>}
          {canvas.pinned && <Pin size={12} aria-label={t("sidebar.pinned")} style={{ marginRight: 4, verticalAlign: -1 }} />}
          {String(canvas.title ?? "")}
        </a>
        <div className="skevo-card-time">{formatUpdatedAt(canvas.updatedAt)}</div>
        {canvas.snippet && <Snippet text={canvas.snippet} />}
      </div>
      <CanvasActions canvas={canvas} onOpen={onOpen} />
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
  const editingId = useWorkspace((s) => (s.editingIn === "workspace" ? s.editingId : null));
  const grid = useRef<HTMLDivElement>(null);
  const width = useWidth(grid);
  const columns = Math.max(1, Math.floor((width + GAP) / (MIN_COLUMN + GAP)) || 1);
  const rows = Math.ceil(canvases.length / columns);
  const view = useVirtualWindow(rows, ROW_HEIGHT, useScrollContainer(), grid, 1);
  const shown = canvases.slice(view.start * columns, view.end * columns);
  const latest = useRef({ canvases, columns, onOpen });
  latest.current = { canvases, columns, onOpen };
  const onKey = useCallback<KeyHandler>(
    (event, index) => onDrawingKey(event, latest.current.canvases, index, latest.current.columns, latest.current.onOpen),
    [],
  );
  const onPick = useCallback<PickHandler>((event, index) => {
    const { canvases: order, onOpen: open } = latest.current;
    if (!clickSelects(event, order, index) && order[index]) open(order[index].id);
  }, []);
  return (
    <div ref={grid} data-testid="drawing-grid" data-drawings style={{ paddingTop: view.padTop, paddingBottom: view.padBottom }}>
      <div style={{ display: "grid", gap: GAP, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        {/* Keyed by slot: when a search changes which drawings show, the cards
            already on the page are updated in place instead of being remade. */}
        {shown.map((canvas, slot) => (
          <DrawingCard
            key={slot}
            canvas={canvas}
            editing={editingId === canvas.id}
            onOpen={onOpen}
            index={view.start * columns + slot}
            tabIndex={tabIndexOf(view.start * columns + slot, canvases.length)}
            onKey={onKey}
            onPick={onPick}
          />
        ))}
      </div>
    </div>
  );
}
