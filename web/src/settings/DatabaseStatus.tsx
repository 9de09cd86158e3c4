// What the app must tell about its database beside the drawings: a banner
// while it can only read the file or works on another file than the chosen
// one (or in a temporary folder), and, when no file could be opened, a page
// that names the file and the reason instead of the app.

import { useDeferredValue, useEffect, type ReactNode } from "react";
import { Alert, Button, Center, Group, Stack, Text, Title } from "@mantine/core";
import { AlertTriangle, FilePlus, FolderOpen, LogOut } from "lucide-react";
import { createStore, useStore } from "zustand";
import { callService } from "../native/bridge";
import { backend } from "../storage/backend";
import { createNewDbPath, selectExistingDbPath, setDbConfig } from "./databaseClient";
import { reportFailure } from "../ui/notices";
import { preloadDrawings } from "../storage/DrawingsStore";
import { readAddressedDrawing } from "../editor/EditorStore";
import { setReadOnly, useReadOnly } from "../storage/writable";
import { t as translate, useT } from "../i18n/catalogue";
import { reasonText } from "../i18n/hostTexts";

export interface DbStatus {
  problem: string | null;
  warnings: string[];
  // Known (in a browser there is nothing to ask).
  loaded: boolean;
}

export const dbStatusStore = createStore<DbStatus>(() => ({ problem: null, warnings: [], loaded: !backend().databaseFile }));

// Once the database is known to be there, the drawing the page was opened on
// and the list of drawings are asked for while the app is still being drawn.
export async function loadDbStatus(): Promise<void> {
  if (!backend().databaseFile) {
    readAddressedDrawing();
    preloadDrawings();
    // Whether this browser's storage takes writes is known a moment later.
    void backend()
      .getDbInfo()
      .then((info) => setReadOnly(info.read_only ?? null))
      .catch(() => undefined);
    return;
  }
  try {
    const info = await backend().getDbInfo();
    if (!info?.problem) {
      readAddressedDrawing();
      preloadDrawings();
    }
    setReadOnly(info?.read_only ?? null);
    dbStatusStore.setState({ problem: info?.problem ?? null, warnings: info?.warnings ?? [], loaded: true });
  } catch (error) {
    dbStatusStore.setState({ loaded: true });
    reportFailure(translate("database.stateFailed"), error, { retry: () => void loadDbStatus() });
  }
}

export function DatabaseBanner() {
  const { warnings } = useStore(dbStatusStore);
  const readOnly = useReadOnly();
  const t = useT();
  if (!readOnly && warnings.length === 0) return null;
  return (
    <Stack gap={0} data-testid="database-banner">
      {readOnly && (
        <Alert color="red" radius={0} py={6} icon={<AlertTriangle size={16} />} title={t("database.readOnly")}>
          {reasonText(readOnly)}
        </Alert>
      )}
      {warnings.map((warning) => (
        <Alert key={warning} color="yellow" radius={0} py={6} icon={<AlertTriangle size={16} />}>
          {reasonText(warning)}
        </Alert>
      ))}
    </Stack>
  );
}

// Uses the chosen file and starts the page again on it.
async function switchToFile(choose: () => Promise<string>): Promise<void> {
  try {
    const path = await choose();
    if (!path) return;
    await setDbConfig({ local_path: path });
    window.location.assign("/");
  } catch (error) {
    reportFailure(translate("database.openFailed"), error);
  }
}

function DatabaseProblem({ problem }: { problem: string }) {
  const t = useT();
  return (
    <Center h="100vh" p="xl">
      <Stack maw={560} gap="md" role="alertdialog" aria-label={t("database.problem")}>
        <Group gap="sm">
          <AlertTriangle size={28} color="var(--mantine-color-red-6)" />
          <Title order={2}>{t("database.cannotOpen")}</Title>
        </Group>
        <Text style={{ overflowWrap: "anywhere" }} data-testid="database-problem">
          {reasonText(problem)}
        </Text>
        <Text size="sm" c="dimmed">
          {t("database.cannotOpenHelp")}
        </Text>
        <Group>
          <Button leftSection={<FolderOpen size={16} />} onClick={() => void switchToFile(selectExistingDbPath)}>
            {t("database.openAnother")}
          </Button>
          <Button variant="default" leftSection={<FilePlus size={16} />} onClick={() => void switchToFile(createNewDbPath)}>
            {t("database.makeNew")}
          </Button>
          <Button variant="subtle" color="gray" leftSection={<LogOut size={16} />} onClick={() => void callService("process.exit")}>
            {t("database.quit")}
          </Button>
        </Group>
      </Stack>
    </Center>
  );
}

// Asked for once as the page starts, before the app is drawn.
let asked = false;
export function startDbStatus(): void {
  if (asked) return;
  asked = true;
  void loadDbStatus();
}

// The app, or the page that says why there is no database to show. The app
// starts once that is known, so that it never asks a database that is not there.
export function DatabaseGate({ children }: { children: ReactNode }) {
  const problem = useStore(dbStatusStore, (s) => s.problem);
  // The app behind the gate renders in slices, yielding to the browser,
  // rather than in one long frame when the status arrives.
  const loaded = useDeferredValue(useStore(dbStatusStore, (s) => s.loaded));
  useEffect(startDbStatus, []);
  if (!loaded) return null;
  if (problem) return <DatabaseProblem problem={problem} />;
  return <>{children}</>;
}
