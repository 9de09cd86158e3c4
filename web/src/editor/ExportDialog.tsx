import { useEffect, useState } from "react";
import { Button, Group, Modal, SegmentedControl, Stack, Switch, Text } from "@mantine/core";
import { Copy, Download } from "lucide-react";
import { create } from "zustand";
import { DEFAULT_IMAGE_OPTIONS, selectedForExport, type DrawingFileActions, type ImageOptions } from "./drawingFileActions";
import { editorStore } from "./EditorStore";
import { failureReason } from "../ui/notices";
import { useT } from "../i18n/catalogue";

// The image export dialog's state; the choices stay for the next export.
const exportDialog = create<{ open: boolean; options: ImageOptions; hasSelection: boolean }>(() => ({
  open: false,
  options: { ...DEFAULT_IMAGE_OPTIONS, format: "png" },
  hasSelection: false,
}));

export function openExportDialog(format: ImageOptions["format"]): void {
  const api = editorStore.getState().excalidrawAPI as { getSceneElements(): readonly unknown[]; getAppState(): Record<string, unknown> } | null;
  const hasSelection = api ? selectedForExport(api.getSceneElements(), api.getAppState()).length > 0 : false;
  const options = exportDialog.getState().options;
  exportDialog.setState({ open: true, hasSelection, options: { ...options, format, onlySelected: options.onlySelected && hasSelection } });
}

const choose = (change: Partial<ImageOptions>) =>
  exportDialog.setState((s) => ({ options: { ...s.options, ...change } }));

export function ExportDialog({ actions }: { actions: DrawingFileActions }) {
  const { open, options, hasSelection } = exportDialog();
  const t = useT();
  const [preview, setPreview] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const close = () => exportDialog.setState({ open: false });

  // The preview is what the choices write, in the chosen format.
  const { background, darkMode, onlySelected, format } = options;
  useEffect(() => {
    if (!open) return;
    let alive = true;
    let url: string | null = null;
    actions
      .renderImage({ ...options, scale: format === "png" ? Math.min(2, window.devicePixelRatio || 1) : 1, embedScene: false })
      .then((blob) => {
        if (!alive) return;
        url = URL.createObjectURL(blob);
        setPreview(url);
        setProblem(null);
      })
      .catch((error: unknown) => {
        if (!alive) return;
        setPreview(null);
        setProblem(failureReason(error));
      });
    return () => {
      alive = false;
      if (url) URL.revokeObjectURL(url);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, background, darkMode, onlySelected, format, actions]);

  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await work();
      close();
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal opened={open} onClose={close} title={t("export.title")} size="lg" centered data-testid="export-dialog">
      <Stack gap="sm">
        <div className="skevo-export-preview" data-dark={darkMode || undefined}>
          {preview ? <img src={preview} alt={t("export.preview")} /> : <Text size="sm" c="dimmed">{problem ?? t("export.drawingPreview")}</Text>}
        </div>
        <Group gap="md" align="flex-end">
          <Stack gap={4}>
            <Text size="sm" fw={500} id="export-format">{t("export.format")}</Text>
            <SegmentedControl aria-labelledby="export-format" value={options.format}
              onChange={(format) => choose({ format: format as ImageOptions["format"] })}
              data={[{ value: "png", label: "PNG" }, { value: "svg", label: "SVG" }]} />
          </Stack>
          <Stack gap={4}>
            <Text size="sm" fw={500} id="export-scale">{t("export.scale")}</Text>
            <SegmentedControl aria-labelledby="export-scale" value={String(options.scale)}
              onChange={(scale) => choose({ scale: Number(scale) })}
              data={[{ value: "1", label: "1×" }, { value: "2", label: "2×" }, { value: "3", label: "3×" }]} />
          </Stack>
        </Group>
        <Group gap="lg">
          <Switch label={t("export.background")} checked={options.background} onChange={(e) => choose({ background: e.currentTarget.checked })} />
          <Switch label={t("export.darkMode")} checked={options.darkMode} onChange={(e) => choose({ darkMode: e.currentTarget.checked })} />
          <Switch label={t("export.onlySelected")} disabled={!hasSelection} checked={options.onlySelected}
            onChange={(e) => choose({ onlySelected: e.currentTarget.checked })} />
          <Switch label={t("export.embedScene")} checked={options.embedScene} onChange={(e) => choose({ embedScene: e.currentTarget.checked })} />
        </Group>
        {options.embedScene && (
          <Text size="sm" c="dimmed">{t("export.embedHelp")}</Text>
        )}
        <Group justify="flex-end" mt="xs">
          <Button variant="default" leftSection={<Copy size={14} />} disabled={busy || !preview}
            onClick={() => void run(() => actions.copyPngToClipboard(options))}>
            {t("export.copyPng")}
          </Button>
          <Button leftSection={<Download size={14} />} loading={busy} disabled={!preview}
            onClick={() => void run(() => actions.exportImage(options))}>
            {t("export.exportAs", { format: options.format.toUpperCase() })}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
