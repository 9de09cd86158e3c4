import { useEffect, type ReactNode } from "react";
import { BrowserRouter, Route, Routes } from "react-router";
import { EditorPage } from "./EditorPage";
import { ThemeRoot } from "./theme/ThemeRoot";
import { startUpdateCheckOnce } from "./updateCheck";
import { WorkspacePage } from "./WorkspacePage";

function AppRoot({ children }: { children: ReactNode }) {
  useEffect(() => startUpdateCheckOnce(), []);
  return <>{children}</>;
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<WorkspacePage />} />
      <Route path="/canvas/:id" element={<EditorPage />} />
      <Route path="*" element={null} />
    </Routes>
  );
}

export function App() {
  return (
    <ThemeRoot>
      <AppRoot>
        <BrowserRouter>
          <AppRoutes />
        </BrowserRouter>
      </AppRoot>
    </ThemeRoot>
  );
}
