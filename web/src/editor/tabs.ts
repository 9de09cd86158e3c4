// The drawings open in tabs, in their order, and which one is shown. Opening
// a drawing the usual way shows it in the tab shown (or the tab it already
// has); "Open in new tab", a middle-click and Ctrl+Enter in the quick
// switcher add a tab. The list is kept across restarts.

import { useCallback, useEffect } from "react";
import { useNavigate } from "react-router";
import { createStore, useStore } from "zustand";
import { TABS_KEY } from "../constants";

export interface Tab {
  id: string;
  title: string;
}

interface TabsState {
  tabs: Tab[];
  // The tab shown, or last shown: the workspace opens drawings in it.
  active: string | null;
}


function stored(): TabsState {
  try {
    const raw = JSON.parse(localStorage.getItem(TABS_KEY) ?? "null") as Partial<TabsState> | null;
    const tabs = Array.isArray(raw?.tabs)
      ? raw.tabs.filter((t): t is Tab => typeof t?.id === "string" && t.id !== "").map((t) => ({ id: t.id, title: String(t.title ?? "") }))
      : [];
    const active = typeof raw?.active === "string" && tabs.some((t) => t.id === raw.active) ? raw.active : null;
    return { tabs, active };
  } catch {
    return { tabs: [], active: null };
  }
}

export const tabsStore = createStore<TabsState>(() => stored());

tabsStore.subscribe((state) => {
  try {
    localStorage.setItem(TABS_KEY, JSON.stringify(state));
  } catch {
    // A full or refused storage keeps the tabs for this session only.
  }
});

export const useTabs = <T>(selector: (state: TabsState) => T): T => useStore(tabsStore, selector);

// A drawing is shown: it is its tab's, or takes the place of the drawing the
// shown tab had, or (with no tabs) gets a tab of its own. Answers the
// drawing whose place it took, if any.
export function showInTab(id: string, title = ""): string | null {
  const { tabs, active } = tabsStore.getState();
  const at = tabs.findIndex((t) => t.id === id);
  if (at >= 0) {
    if (title && tabs[at].title !== title) {
      tabsStore.setState({ tabs: tabs.map((t) => (t.id === id ? { ...t, title } : t)), active: id });
    } else if (active !== id) {
      tabsStore.setState({ active: id });
    }
    return null;
  }
  const shown = active ? tabs.findIndex((t) => t.id === active) : -1;
  const next = tabs.slice();
  if (shown >= 0) next[shown] = { id, title };
  else next.push({ id, title });
  tabsStore.setState({ tabs: next, active: id });
  return shown >= 0 ? tabs[shown].id : null;
}

// Adds a tab for the drawing beside the one shown (or shows its tab).
export function addTab(id: string, title = ""): void {
  const { tabs, active } = tabsStore.getState();
  if (tabs.some((t) => t.id === id)) return;
  const shown = active ? tabs.findIndex((t) => t.id === active) : -1;
  const next = tabs.slice();
  next.splice(shown >= 0 ? shown + 1 : next.length, 0, { id, title });
  tabsStore.setState({ tabs: next });
}

// Closes the tab; answers the drawing to show instead (its right-hand
// neighbour, else the left), or null when none is left or it was not shown.
export function closeTab(id: string): string | null {
  const { tabs, active } = tabsStore.getState();
  const at = tabs.findIndex((t) => t.id === id);
  if (at < 0) return null;
  const next = tabs.filter((t) => t.id !== id);
  const instead = active === id ? (next[at] ?? next[at - 1] ?? null) : null;
  tabsStore.setState({ tabs: next, active: active === id ? (instead?.id ?? null) : active });
  return instead?.id ?? null;
}

// The tab `step` places after the shown one, going round; for Ctrl+Tab and
// Ctrl+Shift+Tab.
export function neighbourTab(step: 1 | -1): string | null {
  const { tabs, active } = tabsStore.getState();
  if (tabs.length < 2 || !active) return null;
  const at = tabs.findIndex((t) => t.id === active);
  return tabs[(at + step + tabs.length) % tabs.length].id;
}

// Ctrl+1 … Ctrl+8 show that tab; Ctrl+9 the last, as browsers do.
export function numberedTab(n: number): string | null {
  const { tabs } = tabsStore.getState();
  if (tabs.length === 0) return null;
  return (n === 9 ? tabs[tabs.length - 1] : tabs[n - 1])?.id ?? null;
}

// Opens the drawing in a tab of its own.
export function useOpenInNewTab(): (id: string, title?: string) => void {
  const navigate = useNavigate();
  return useCallback(
    (id: string, title = "") => {
      addTab(id, title);
      navigate(`/canvas/${id}`);
    },
    [navigate],
  );
}

// A middle-click on any link to a drawing (a card, a row, the sidebar, a
// search result) opens it in a new tab of the app, not of the browser.
export function useMiddleClickOpensTab(): void {
  const open = useOpenInNewTab();
  useEffect(() => {
    const onAuxClick = (event: MouseEvent) => {
      if (event.button !== 1 || !(event.target instanceof Element)) return;
      const link = event.target.closest<HTMLAnchorElement>("a[href^='/canvas/']");
      if (!link) return;
      event.preventDefault();
      const id = decodeURIComponent(link.getAttribute("href")!.slice("/canvas/".length));
      open(id, link.textContent?.trim() ?? "");
    };
    document.addEventListener("auxclick", onAuxClick);
    return () => document.removeEventListener("auxclick", onAuxClick);
  }, [open]);
}
