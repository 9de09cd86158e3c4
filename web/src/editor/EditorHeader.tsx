import { ActionIcon, Button, Divider, Group, Text, TextInput, Tooltip } from "@mantine/core";
import { useState } from "react";
import { ArrowLeft, History, Pencil, Save } from "lucide-react";
import { useNavigate } from "react-router";
import { editorStore, save, setCanvasTitle, setIsEditingTitle, setTitleInput, useEditor } from "./EditorStore";
import { notifyCanvasUpdated } from "../storage/events";
import * as storage from "../storage/storage";
import { reportFailure } from "../ui/notices";
import { HistoryPanel } from "./HistoryPanel";
import { useReadOnly } from "../storage/writable";
import { t as translate, useT } from "../i18n/catalogue";


async function rename(id: string | undefined): Promise<void> {
  const title = editorStore.getState().titleInput.trim();
  if (!id || !title) return;
  try {
    await storage.updateCanvasTitle(id, title);
    setCanvasTitle(title);
    setIsEditingTitle(false);
    notifyCanvasUpdated();
  } catch (error) {
    reportFailure(translate("editor.renameFailed"), error);
  }
}

export function EditorHeader({ id }: { id: string }) {
  const navigate = useNavigate();
  const title = useEditor((s) => String(s.canvasData?.title ?? ""));
  const titleInput = useEditor((s) => s.titleInput);
  const editing = useEditor((s) => s.isEditingTitle);
  const status = useEditor((s) => s.saveStatus);
  const [historyOpen, setHistoryOpen] = useState(false);
  const readOnly = useReadOnly();
  const t = useT();
  return (
    <Group justify="space-between" px="sm" py={6} style={{ borderBottom: "1px solid var(--color-border)" }} wrap="nowrap">
      <Group gap="xs" wrap="nowrap">
        <Tooltip label={t("editor.back")}>
          <ActionIcon variant="subtle" aria-label={t("editor.back")} onClick={() => navigate("/")}>
            <ArrowLeft size={16} />
          </ActionIcon>
        </Tooltip>
        <Divider orientation="vertical" />
        {editing ? (
          <TextInput
            aria-label={t("editor.title")}
            autoFocus
            size="xs"
            w={280}
            value={titleInput}
            onChange={(event) => setTitleInput(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") void rename(id);
              if (event.key === "Escape") {
                setTitleInput(editorStore.getState().canvasData?.title ?? "");
                setIsEditingTitle(false);
              }
            }}
          />
        ) : (
          <Tooltip label={readOnly ? t("common.readOnly") : t("editor.clickToRename")}>
            <Button
              variant="subtle"
              size="xs"
              c="var(--color-text-primary)"
              rightSection={readOnly ? null : <Pencil size={12} />}
              data-disabled={readOnly ? true : undefined}
              onClick={() => !readOnly && setIsEditingTitle(true)}
            >
              {title || t("common.untitled")}
            </Button>
          </Tooltip>
        )}
      </Group>
      <Group gap="xs" wrap="nowrap">
        <Text size="sm" c="dimmed" data-testid="save-status">
          {readOnly ? t("editor.status.readOnly") : t(`editor.status.${status}`)}
        </Text>
        {!readOnly && (
          <Tooltip label={t("editor.save")}>
            <ActionIcon
              variant="subtle"
              aria-label={t("editor.save")}
              disabled={status === "saved"}
              loading={status === "saving"}
              onClick={() => void save(id)}
            >
              <Save size={16} />
            </ActionIcon>
          </Tooltip>
        )}
        <Tooltip label={t("editor.history")}>
          <ActionIcon variant="subtle" aria-label={t("editor.history")} onClick={() => setHistoryOpen(true)}>
            <History size={16} />
          </ActionIcon>
        </Tooltip>
      </Group>
      <HistoryPanel id={id} opened={historyOpen} onClose={() => setHistoryOpen(false)} />
    </Group>
  );
}
