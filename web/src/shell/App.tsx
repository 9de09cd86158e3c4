import { Component, lazy, Suspense, useEffect, type ErrorInfo, type ReactNode } from "react";
import { Button, Stack, Text } from "@mantine/core";
import { BrowserRouter, Route, Routes } from "react-router";
import { useMiddleClickOpensTab } from "../editor/tabs";
import { EditorPage } from "../editor/EditorPage";
import { LiveEditorsHost } from "../editor/LiveEditorsHost";
import { AppLayout } from "./AppLayout";
import { OpenedFiles } from "../opening/OpenedFiles";
import { ThemeRoot } from "../theme/ThemeRoot";
import { NoticeStack } from "../ui/NoticeStack";
import { startUpdateCheckOnce } from "../settings/updateCheck";
import { UpdateDialog } from "../settings/UpdateDialog";
import { DatabaseGate } from "../settings/DatabaseStatus";
import { purgeOldTrash } from "../storage/storage";
import { reportFailure } from "../ui/notices";
import { startSyncRunner } from "../sync/SyncStore";
import { t, useShownLanguage } from "../i18n/catalogue";
import { AfterPageShown } from "../ui/firstShown";

// The pages and dialogs a drawing need not wait for are code of their own,
// loaded as they are first drawn (the page's head asks for a page's code as
// it starts on that page's address).
const WorkspacePage = lazy(() => import("../workspace/WorkspacePage").then((m) => ({ default: m.WorkspacePage })));
const TrashPage = lazy(() => import("../trash/TrashPage").then((m) => ({ default: m.TrashPage })));
const QuickSwitcher = lazy(() => import("./QuickSwitcher").then((m) => ({ default: m.QuickSwitcher })));
const LibrariesDialog = lazy(() => import("../libraries/LibrariesDialog").then((m) => ({ default: m.LibrariesDialog })));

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
                <Suspense fallback={null}>
                  <QuickSwitcher />
                </Suspense>
              </AfterPageShown>
              <OpenedFiles />
            </DatabaseGate>
          </PageErrorBoundary>
          <AfterPageShown>
            <Suspense fallback={null}>
              <LibrariesDialog />
            </Suspense>
          </AfterPageShown>
          <UpdateDialog />
          <NoticeStack />
        </BrowserRouter>
      </AppRoot>
    </ThemeRoot>
  );
}
