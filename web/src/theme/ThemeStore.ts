// The chosen theme and mode preference: read from local storage once, written
// back on every change, applied to the document root, and shared with every
// view that shows them.

import { createStore, useStore } from "zustand";
import { isThemeKey, themeRegistry, type ThemeKey } from "./registry";
import { MODE_KEY, THEME_KEY } from "../constants";

export type ModePreference = "light" | "dark" | "system";
export type EffectiveMode = "light" | "dark";

const DARK_QUERY = "(prefers-color-scheme: dark)";

interface ThemeState {
  themeName: ThemeKey;
  modePreference: ModePreference;
  systemDark: boolean;
}

function isPreference(value: unknown): value is ModePreference {
  return value === "light" || value === "dark" || value === "system";
}

function systemPrefersDark(): boolean {
  try {
    return typeof window !== "undefined" && !!window.matchMedia && window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

function readStored(): Pick<ThemeState, "themeName" | "modePreference"> {
  try {
    const theme = window.localStorage.getItem(THEME_KEY);
    const mode = window.localStorage.getItem(MODE_KEY);
    return { themeName: isThemeKey(theme) ? theme : "butter", modePreference: isPreference(mode) ? mode : "system" };
  } catch {
    return { themeName: "butter", modePreference: "system" };
  }
}

export function effectiveMode(themeName: ThemeKey, preference: ModePreference, systemDark: boolean): EffectiveMode {
  if (themeRegistry[themeName].darkOnly) return "dark";
  if (preference === "system") return systemDark ? "dark" : "light";
  return preference;
}

export function applyRootState(themeName: ThemeKey, mode: EffectiveMode): void {
  const root = document.documentElement;
  root.classList.toggle("dark", mode === "dark");
  root.setAttribute("data-theme", mode);
  root.setAttribute("data-app-theme", themeName);
  root.style.colorScheme = mode;
}

export const themeStore = createStore<ThemeState>(() => ({ ...readStored(), systemDark: systemPrefersDark() }));

function change(next: Partial<Pick<ThemeState, "themeName" | "modePreference">>): void {
  const current = themeStore.getState();
  const merged = { ...current, ...next };
  if (merged.themeName === current.themeName && merged.modePreference === current.modePreference) return;
  try {
    window.localStorage.setItem(THEME_KEY, merged.themeName);
    window.localStorage.setItem(MODE_KEY, merged.modePreference);
  } catch {
    // A storage that refuses writes keeps the choice for this page only.
  }
  applyRootState(merged.themeName, effectiveMode(merged.themeName, merged.modePreference, merged.systemDark));
  themeStore.setState(merged, true);
}

export function setThemeName(themeName: ThemeKey): void {
  change({ themeName });
}

export function setMode(modePreference: ModePreference): void {
  change({ modePreference });
}

let listening = false;

// Follows the operating system's scheme while the preference is "system".
export function installSystemSchemeListener(): void {
  if (listening || typeof window === "undefined" || !window.matchMedia) return;
  listening = true;
  const query = window.matchMedia(DARK_QUERY);
  query.addEventListener("change", (event) => {
    const state = themeStore.getState();
    themeStore.setState({ systemDark: event.matches });
    if (state.modePreference === "system") {
      applyRootState(state.themeName, effectiveMode(state.themeName, "system", event.matches));
    }
  });
}

export interface ThemeView {
  themeName: ThemeKey;
  modePreference: ModePreference;
  mode: EffectiveMode;
  setThemeName: (key: ThemeKey) => void;
  setMode: (preference: ModePreference) => void;
}

export function useTheme(): ThemeView {
  const themeName = useStore(themeStore, (s) => s.themeName);
  const modePreference = useStore(themeStore, (s) => s.modePreference);
  const systemDark = useStore(themeStore, (s) => s.systemDark);
  return { themeName, modePreference, mode: effectiveMode(themeName, modePreference, systemDark), setThemeName, setMode };
}
