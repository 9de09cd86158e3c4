import { Card, Group, Text } from "@mantine/core";
import { CanvasActions } from "./CanvasActions";
import { formatUpdatedAt } from "./dates";
import { RenameField } from "./RenameField";
import type { Canvas } from "./storage";
import { useWorkspace } from "./WorkspaceStore";

// Cards at least 220 pixels wide, at most three to a row.
const gridStyle = {
  display: "grid",
  gap: "var(--mantine-spacing-md)",
  gridTemplateColumns: "repeat(auto-fill, minmax(max(220px, calc((100% - 2 * var(--mantine-spacing-md)) / 3)), 1fr))",
};

export function WorkspaceGrid({ canvases, onOpen }: { canvases: Canvas[]; onOpen: (id: string) => void }) {
  const editingId = useWorkspace((s) => s.editingId);
  return (
    <div style={gridStyle} data-testid="drawing-grid">
      {canvases.map((canvas) => (
        <Card
          key={canvas.id}
          withBorder
          padding="sm"
          style={{ cursor: "pointer" }}
          data-testid="drawing-card"
          onClick={() => editingId !== canvas.id && onOpen(canvas.id)}
        >
          <Group justify="space-between" wrap="nowrap" align="flex-start">
            <div style={{ minWidth: 0 }}>
              <Text fw={500} lineClamp={1}>
                {String(canvas.title ?? "")}
              </Text>
              <Text size="xs" c="dimmed">
                {formatUpdatedAt(canvas.updatedAt)}
              </Text>
            </div>
            <CanvasActions canvas={canvas} />
          </Group>
          {editingId === canvas.id && (
            <Group mt="xs">
              <RenameField id={canvas.id} />
            </Group>
          )}
        </Card>
      ))}
    </div>
  );
}
