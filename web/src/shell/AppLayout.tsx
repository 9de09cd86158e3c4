import { lazy, Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { Group, Panel, Separator, usePanelRef } from "react-resizable-panels";
import { DatabaseBanner } from "../settings/DatabaseStatus";
import { ScrollContainerContext } from "../ui/virtualWindow";
import { readCollapsed, readWidth, writeCollapsed, writeWidth } from "./sidebarPrefs";
import { SIDEBAR_COLLAPSED_WIDTH, SIDEBAR_MAX_WIDTH, SIDEBAR_MIN_WIDTH } from "../constants";
import { useT } from "../i18n/catalogue";
import { AfterPageShown, usePageShown } from "../ui/firstShown";

// Code of their own, loaded as first drawn.
const AppSidebar = lazy(() => import("./AppSidebar").then((m) => ({ default: m.AppSidebar })));
const FolderDialogs = lazy(() => import("../folders/FolderDialogs").then((m) => ({ default: m.FolderDialogs })));
const FolderFileDialogs = lazy(() => import("../folders/FolderFileDialogs").then((m) => ({ default: m.FolderFileDialogs })));

// A page with the sidebar at its left edge: collapsible, and resizable
// between 200 and 320 pixels.
export function AppLayout({ children }: { children: ReactNode }) {
  const [collapsed, setCollapsed] = useState(readCollapsed);
  const [initialWidth] = useState(readWidth);
  const panel = usePanelRef();
  const main = useRef<HTMLElement>(null);
  const t = useT();
  const pageShown = usePageShown();

  useEffect(() => writeCollapsed(collapsed), [collapsed]);

  const toggle = () => {
    if (collapsed) panel.current?.expand();
    else panel.current?.collapse();
    setCollapsed(!collapsed);
  };

  // The first Tab stop: past the sidebar to the page, on the workspace to
  // its drawings.
  const skip = (event: React.MouseEvent) => {
    event.preventDefault();
    const target = main.current?.querySelector<HTMLElement>('[data-drawings] [data-index][tabindex="0"]') ?? main.current;
    target?.focus();
  };

  // The sidebar's place while its content is not drawn yet.
  const sidebarSpace = (
    <div style={{ height: "100%", background: "var(--color-background-surface)", borderInlineEnd: "1px solid var(--color-border)" }} />
  );

  return (
    <>
    <a href="#main" className="skevo-skip-link" onClick={skip}>
      {t("app.skip")}
    </a>
    <Group orientation="horizontal" style={{ height: "100vh" }}>
      <Panel
        id="sidebar"
        panelRef={panel}
        collapsible
        collapsedSize={SIDEBAR_COLLAPSED_WIDTH}
        minSize={SIDEBAR_MIN_WIDTH}
        maxSize={SIDEBAR_MAX_WIDTH}
        defaultSize={collapsed ? SIDEBAR_COLLAPSED_WIDTH : initialWidth}
        onResize={(size) => {
          const isCollapsed = size.inPixels <= SIDEBAR_COLLAPSED_WIDTH + 1;
          if (!isCollapsed) writeWidth(size.inPixels);
          setCollapsed(isCollapsed);
        }}
      >
        {pageShown ? (
          <Suspense fallback={sidebarSpace}>
            <AppSidebar collapsed={collapsed} onToggleCollapsed={toggle} />
          </Suspense>
        ) : (
          sidebarSpace
        )}
      </Panel>
      <Separator
        aria-label={t("app.resizeSidebar")}
        style={{ width: 4, cursor: "col-resize", background: "var(--color-border)" }}
        disabled={collapsed}
      />
      <Panel id="page">
        <div style={{ height: "100%", display: "flex", flexDirection: "column" }}>
          <DatabaseBanner />
          <main ref={main} id="main" tabIndex={-1} style={{ flex: 1, minHeight: 0, overflow: "auto", background: "var(--color-background-body)" }}>
            {/* A page whose code is still loading leaves the rest in place. */}
            <ScrollContainerContext.Provider value={main}>
              <Suspense fallback={null}>{children}</Suspense>
            </ScrollContainerContext.Provider>
          </main>
        </div>
      </Panel>
    </Group>
    <AfterPageShown>
      <Suspense fallback={null}>
        <FolderDialogs />
        <FolderFileDialogs />
      </Suspense>
    </AfterPageShown>
    </>
  );
}
