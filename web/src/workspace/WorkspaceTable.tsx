import { type KeyboardEvent, memo, useCallback, useRef } from "react";
import { Card, Group, Table, Text, VisuallyHidden } from "@mantine/core";
import { CanvasActions, WORKSPACE_MENU } from "./CanvasActions";
import { contextMenuProps } from "./DrawingMenu";
import { dragDrawings } from "../folders/dragDrop";
import { clickSelects, draggedIds, useIsSelected } from "./selection";
import { formatUpdatedAt } from "../ui/dates";
import { RenameField } from "./RenameField";
import { useScrollContainer, useVirtualWindow } from "../ui/virtualWindow";
import { type Match, useWorkspace } from "./WorkspaceStore";
import { Snippet } from "../ui/Snippet";
import { Preview } from "./Preview";
import { onDrawingKey, rememberFocus, tabIndexOf } from "./rovingFocus";
import { t } from "../i18n/catalogue";

const ROW_HEIGHT = 41;

type KeyHandler = (event: KeyboardEvent<HTMLElement>, index: number) => void;
type PickHandler = (event: React.MouseEvent, index: number) => void;

const DrawingRow = memo(function DrawingRow({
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
    <Table.Tr
      style={{ cursor: "pointer" }}
      data-selected={selected || undefined}
      bg={selected ? "var(--color-accent-muted)" : undefined}
      onClick={(event) => !editing && onPick(event, index)}
      draggable={!editing}
      onDragStart={(event) => dragDrawings(event, draggedIds(canvas.id))}
      {...contextMenuProps(WORKSPACE_MENU, canvas.id)}
    >
      <Table.Td w={64}>
        <Preview canvas={canvas} small />
      </Table.Td>
      <Table.Td>
        {editing ? (
          <RenameField id={canvas.id} />
        ) : (
          <>
            <Text
              component="a"
              className="skevo-row-title"
              href={`/canvas/${encodeURIComponent(canvas.id)}`}
              data-index={index}
              tabIndex={tabIndex}
              onFocus={() => rememberFocus(index)}
              onKeyDown={(event: KeyboardEvent<HTMLElement>) => onKey(event, index)}
              onClick={(event: React.MouseEvent) => {
                event.preventDefault();
                event.stopPropagation();
                onPick(event, index);
              }}
              fw={500}
              size="sm"
            >
              {selected && <VisuallyHidden>{t("selection.selectedPrefix")}</VisuallyHidden>}
              {String(canvas.title ?? "")}
            </Text>
            {canvas.snippet && (
              <Text size="xs" c="dimmed" component="div">
                <Snippet text={canvas.snippet} />
              </Text>
            )}
          </>
        )}
      </Table.Td>
      <Table.Td>
        <Text size="sm" c="dimmed" lineClamp={1}>
          {formatUpdatedAt(canvas.updatedAt)}
        </Text>
      </Table.Td>
      <Table.Td>
        <Group justify="flex-end">
          <CanvasActions canvas={canvas} onOpen={onOpen} />
        </Group>
      </Table.Td>
    </Table.Tr>
  );
});

export function WorkspaceTable({ canvases, onOpen }: { canvases: Match[]; onOpen: (id: string) => void }) {
  const editingId = useWorkspace((s) => (s.editingIn === "workspace" ? s.editingId : null));
  const body = useRef<HTMLTableSectionElement>(null);
  const view = useVirtualWindow(canvases.length, ROW_HEIGHT, useScrollContainer(), body);
  const latest = useRef({ canvases, onOpen });
  latest.current = { canvases, onOpen };
  const onKey = useCallback<KeyHandler>(
    (event, index) => onDrawingKey(event, latest.current.canvases, index, 1, latest.current.onOpen),
    [],
  );
  const onPick = useCallback<PickHandler>((event, index) => {
    const { canvases: order, onOpen: open } = latest.current;
    if (!clickSelects(event, order, index) && order[index]) open(order[index].id);
  }, []);
  return (
    <Card withBorder padding={0}>
      <Table highlightOnHover verticalSpacing={4} data-testid="drawing-table">
        <Table.Thead>
          <Table.Tr>
            <Table.Th>
              <VisuallyHidden>{t("workspace.preview")}</VisuallyHidden>
            </Table.Th>
            <Table.Th>{t("workspace.columnTitle")}</Table.Th>
            <Table.Th>{t("workspace.columnUpdated")}</Table.Th>
            <Table.Th style={{ textAlign: "right" }}>
              <VisuallyHidden>{t("workspace.columnActions")}</VisuallyHidden>
            </Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody ref={body} data-drawings>
          {view.padTop > 0 && <tr aria-hidden style={{ height: view.padTop }} />}
          {/* Keyed by slot, as the grid's cards are. */}
          {canvases.slice(view.start, view.end).map((canvas, slot) => (
            <DrawingRow
              key={slot}
              canvas={canvas}
              editing={editingId === canvas.id}
              onOpen={onOpen}
              index={view.start + slot}
              tabIndex={tabIndexOf(view.start + slot, canvases.length)}
              onKey={onKey}
              onPick={onPick}
            />
          ))}
          {view.padBottom > 0 && <tr aria-hidden style={{ height: view.padBottom }} />}
        </Table.Tbody>
      </Table>
    </Card>
  );
}
