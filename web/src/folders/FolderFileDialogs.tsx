// The dialogs of folder import and export: what an import took in and left
// out, and the choices of an export to a zip.

import { useState } from "react";
import { Button, Group, List, Modal, Radio, ScrollArea, Stack, Text } from "@mantine/core";
import { createStore, useStore } from "zustand";
import type { Canvas } from "../storage/storage";
import { reportFailure } from "../ui/notices";
import {
  exportEntries, type FileInFolder, type ImageBeside, importFolderFiles, type ImportReport, saveZip, zipDrawings,
} from "./folderFiles";
import { type Folder, foldersStore } from "./FoldersStore";
import { drawingsStore } from "../storage/DrawingsStore";
import { invoke } from "../native/bridge";
import { notifyCanvasUpdated } from "../storage/events";
import { t as translate, useT } from "../i18n/catalogue";
import { reasonText } from "../i18n/hostTexts";
import { useDrawnWhenAsked } from "../ui/drawnWhenAsked";

type Shown =
  | { kind: "report"; report: ImportReport }
  | { kind: "export"; title: string; name: string; scope: { folderId: string } | { all: true } | { chosen: Canvas[]; folders?: Folder[] } };

const shownStore = createStore<{ shown: Shown | null; busy: boolean }>(() => ({ shown: null, busy: false }));
const close = () => shownStore.setState({ shown: null });

// Imports the files and shows what was taken in and what was left out.
export async function importFolder(files: readonly FileInFolder[], into: string | null): Promise<void> {
  shownStore.setState({ busy: true });
  try {
    const report = await importFolderFiles(files, into);
    shownStore.setState({ shown: { kind: "report", report } });
  } catch (error) {
    reportFailure(translate("folderFiles.importFailed"), error);
  } finally {
    shownStore.setState({ busy: false });
  }
}

// A folder handed to the desktop app (from the file manager, or named on its
// command line): the host's store takes it in, and what it took and left out
// is shown.
export async function importHandedFolder(path: string): Promise<void> {
  shownStore.setState({ busy: true });
  try {
    const report = await invoke("import_folder", { path: path.replace(/\/$/, "") });
    notifyCanvasUpdated();
    shownStore.setState({ shown: { kind: "report", report } });
  } catch (error) {
    reportFailure(translate("folderFiles.couldNotImport", { path }), error);
  } finally {
    shownStore.setState({ busy: false });
  }
}

export const askExport = (shown: Extract<Shown, { kind: "export" }>) => shownStore.setState({ shown });
export const useImportBusy = () => useStore(shownStore, (s) => s.busy);

export function FolderFileDialogs() {
  const shown = useStore(shownStore, (s) => s.shown);
  const t = useT();
  const dialogs = useDrawnWhenAsked(shown !== null);
  if (!dialogs.drawn) return null;
  return (
    <>
      <Modal opened={dialogs.open && shown?.kind === "report"} onClose={close} title={t("folderFiles.imported")} size="lg">
        {shown?.kind === "report" && <Report report={shown.report} />}
      </Modal>
      <Modal opened={dialogs.open && shown?.kind === "export"} onClose={close} title={shown?.kind === "export" ? shown.title : ""} size="md">
        {shown?.kind === "export" && <ExportChoices shown={shown} />}
      </Modal>
    </>
  );
}

function Report({ report }: { report: ImportReport }) {
  const { drawings, folders, skipped } = report;
  const t = useT();
  return (
    <Stack gap="sm">
      <Text>
        {folders > 0
          ? t("folderFiles.importedInto", { drawings: t("folderFiles.drawings", { count: drawings }), folders: t("folderFiles.folders", { count: folders }) })
          : t("folderFiles.importedCount", { drawings: t("folderFiles.drawings", { count: drawings }) })}
      </Text>
      {skipped.length > 0 && (
        <>
          <Text fw={500}>{t("folderFiles.leftOut", { count: skipped.length })}</Text>
          <ScrollArea.Autosize mah={280}>
            <List size="sm" spacing={4} data-testid="import-skipped">
              {skipped.map((s) => (
                <List.Item key={s.path}>
                  <Text span size="sm" fw={500} style={{ overflowWrap: "anywhere" }}>
                    {s.path}
                  </Text>
                  <Text span size="sm" c="dimmed">
                    {" "}— {reasonText(s.reason)}
                  </Text>
                </List.Item>
              ))}
            </List>
          </ScrollArea.Autosize>
        </>
      )}
      <Group justify="flex-end">
        <Button onClick={close}>{t("common.done")}</Button>
      </Group>
    </Stack>
  );
}

function ExportChoices({ shown }: { shown: Extract<Shown, { kind: "export" }> }) {
  const [beside, setBeside] = useState<ImageBeside>("none");
  const [busy, setBusy] = useState(false);
  const t = useT();
  const { folders } = foldersStore.getState();
  const all = drawingsStore.getState().canvases;
  // The chosen drawings side by side, and each chosen folder with what is in it.
  const entries =
    "chosen" in shown.scope
      ? [
          ...exportEntries(shown.scope.chosen, folders, { chosen: true }),
          ...(shown.scope.folders ?? []).flatMap((folder) => exportEntries(all, folders, { folderId: folder.id })),
        ]
      : exportEntries(all, folders, shown.scope);
  const run = async () => {
    setBusy(true);
    try {
      const bytes = await zipDrawings(entries, beside);
      if (await saveZip(bytes, shown.name)) close();
    } catch (error) {
      reportFailure(t("folderFiles.exportFailed"), error);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Stack gap="md">
      <Text size="sm">
        {t("folderFiles.exportWhat", { drawings: t("folderFiles.drawings", { count: entries.length }) })}
      </Text>
      <Radio.Group label={t("folderFiles.beside")} value={beside} onChange={(v) => setBeside(v as ImageBeside)}>
        <Stack gap={6} mt={6}>
          <Radio value="none" label={t("folderFiles.nothingElse")} />
          <Radio value="png" label={t("folderFiles.png")} />
          <Radio value="svg" label={t("folderFiles.svg")} />
        </Stack>
      </Radio.Group>
      <Group justify="flex-end" gap="xs">
        <Button variant="default" onClick={close}>
          {t("common.cancel")}
        </Button>
        <Button loading={busy} disabled={entries.length === 0} onClick={() => void run()}>
          {t("actions.export")}
        </Button>
      </Group>
    </Stack>
  );
}
