import { Component, useEffect, type ErrorInfo, type ReactNode } from "react";
import { Button, Stack, Text } from "@mantine/core";
import { BrowserRouter, Route, Routes } from "react-router";
import { useMiddleClickOpensTab } from "../editor/tabs";
import { LibrariesDialog } from "../libraries/LibrariesDialog";
import { EditorPage } from "../editor/EditorPage";
import { LiveEditorsHost } from "../editor/LiveEditorsHost";
import { AppLayout } from "./AppLayout";
import { QuickSwitcher } from "./QuickSwitcher";
import { OpenedFiles } from "../opening/OpenedFiles";
import { ThemeRoot } from "../theme/ThemeRoot";
import { NoticeStack } from "../ui/NoticeStack";
import { startUpdateCheckOnce } from "../settings/updateCheck";
import { UpdateDialog } from "../settings/UpdateDialog";
import { WorkspacePage } from "../workspace/WorkspacePage";
import { TrashPage } from "../trash/TrashPage";
import { DatabaseGate } from "../settings/DatabaseStatus";
import { purgeOldTrash } from "../storage/storage";
import { reportFailure } from "../ui/notices";
import { startSyncRunner } from "../sync/SyncStore";
import { t, useShownLanguage } from "../i18n/catalogue";
import { AfterPageShown } from "../ui/firstShown";

function AppRoot({ children }: { children: ReactNode }) {
  useEffect(() => startUpdateCheckOnce(), []);
  useEffect(() => startSyncRunner(), []);
  // In a browser the page keeps the drawings, so it also empties old trash.
  useEffect(() => {
    purgeOldTrash().catch((error: unknown) => reportFailure(t("trash.purgeFailed"), error));
  }, []);
  return <>{children}</>;
}

// A page that fails to render shows a way back instead of a blank window.
class PageErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("Failed to show the page:", error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <Stack align="center" p="xl">
        <Text>{t("app.pageFailed")}</Text>
        <Button onClick={() => window.location.assign("/")}>{t("app.backToDrawings")}</Button>
      </Stack>
    );
  }
}

export function AppRoutes() {
  useMiddleClickOpensTab();
  // Dates and the order of names follow a change of language at once.
  useShownLanguage();
  return (
    <Routes>
      <Route path="/" element={<AppLayout><WorkspacePage /></AppLayout>} />
      <Route path="/folder/:folderId" element={<AppLayout><WorkspacePage /></AppLayout>} />
      <Route path="/canvas/:id" element={<AppLayout><EditorPage /></AppLayout>} />
      <Route path="/trash" element={<AppLayout><TrashPage /></AppLayout>} />
      <Route path="*" element={null} />
    </Routes>
  );
}

export function App() {
  return (
    <ThemeRoot>
      <AppRoot>
        <BrowserRouter>
          <PageErrorBoundary>
            <DatabaseGate>
              <AppRoutes />
              <LiveEditorsHost />
              <AfterPageShown>
                <QuickSwitcher />
              </AfterPageShown>
              <OpenedFiles />
            </DatabaseGate>
          </PageErrorBoundary>
          <AfterPageShown>
            <LibrariesDialog />
          </AfterPageShown>
          <UpdateDialog />
          <NoticeStack />
        </BrowserRouter>
      </AppRoot>
    </ThemeRoot>
  );
}
