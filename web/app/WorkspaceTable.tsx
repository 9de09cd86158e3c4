import { Card, Group, Table, Text } from "@mantine/core";
import { CanvasActions } from "./CanvasActions";
import { formatUpdatedAt } from "./dates";
import { RenameField } from "./RenameField";
import type { Canvas } from "./storage";
import { useWorkspace } from "./WorkspaceStore";

export function WorkspaceTable({ canvases, onOpen }: { canvases: Canvas[]; onOpen: (id: string) => void }) {
  const editingId = useWorkspace((s) => s.editingId);
  return (
    <Card withBorder padding={0}>
      <Table highlightOnHover verticalSpacing={4} data-testid="drawing-table">
        <Table.Thead>
          <Table.Tr>
            <Table.Th>Title</Table.Th>
            <Table.Th>Updated</Table.Th>
            <Table.Th style={{ textAlign: "right" }}>Actions</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {canvases.map((canvas) => (
            <Table.Tr
              key={canvas.id}
              style={{ cursor: "pointer" }}
              onClick={() => editingId !== canvas.id && onOpen(canvas.id)}
            >
              <Table.Td>
                {editingId === canvas.id ? (
                  <RenameField id={canvas.id} />
                ) : (
                  <Text fw={500} size="sm">
                    {String(canvas.title ?? "")}
                  </Text>
                )}
              </Table.Td>
              <Table.Td>
                <Text size="sm" c="dimmed">
                  {formatUpdatedAt(canvas.updatedAt)}
                </Text>
              </Table.Td>
              <Table.Td>
                <Group justify="flex-end">
                  <CanvasActions canvas={canvas} />
                </Group>
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </Card>
  );
}
