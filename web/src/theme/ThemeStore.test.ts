import { beforeEach, describe, expect, it, vi } from "vitest";

type Listener = (event: { matches: boolean }) => void;
let systemDark = false;
let listeners: Listener[] = [];

function stubMatchMedia() {
  window.matchMedia = ((query: string) => ({
    matches: systemDark && query === "(prefers-color-scheme: dark)",
    media: query,
    addEventListener: (_: string, l: Listener) => listeners.push(l),
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
}

// A fresh store module per test: the store reads storage on first use.
async function freshStore() {
  vi.resetModules();
  return import("./ThemeStore");
}

beforeEach(() => {
  window.localStorage.clear();
  systemDark = false;
  listeners = [];
  stubMatchMedia();
});

describe("ThemeStore", () => {
  it("reads defaults and invalid values as butter and system", async () => {
    window.localStorage.setItem("skevo-theme", "light");
    window.localStorage.setItem("skevo-theme-mode", "sepia");
    const { themeStore } = await freshStore();
    expect(themeStore.getState()).toMatchObject({ themeName: "butter", modePreference: "system" });
  });

  it("keeps the preference through a dark-only theme", async () => {
    window.localStorage.setItem("skevo-theme-mode", "light");
    const store = await freshStore();
    const mode = () => {
      const s = store.themeStore.getState();
      return store.effectiveMode(s.themeName, s.modePreference, s.systemDark);
    };
    store.setThemeName("gothic");
    expect(mode()).toBe("dark");
    expect(store.themeStore.getState().modePreference).toBe("light");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    store.setThemeName("matcha");
    expect(mode()).toBe("light");
    expect(document.documentElement.getAttribute("data-app-theme")).toBe("matcha");
    expect(window.localStorage.getItem("skevo-theme")).toBe("matcha");
    expect(window.localStorage.getItem("skevo-theme-mode")).toBe("light");
  });

  it("writes nothing when the choice does not change", async () => {
    const store = await freshStore();
    const write = vi.spyOn(window.localStorage, "setItem");
    store.setThemeName("butter");
    store.setMode("system");
    expect(write).not.toHaveBeenCalled();
    vi.restoreAllMocks();
  });

  it("follows the system scheme live only while the preference is system", async () => {
    const store = await freshStore();
    store.installSystemSchemeListener();
    let notified = 0;
    store.themeStore.subscribe(() => notified++);
    systemDark = true;
    listeners.forEach((l) => l({ matches: true }));
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(notified).toBeGreaterThan(0);

    store.setMode("light");
    listeners.forEach((l) => l({ matches: false }));
    listeners.forEach((l) => l({ matches: true }));
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });

  it("ignores a storage that refuses writes", async () => {
    const store = await freshStore();
    vi.spyOn(window.localStorage, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(() => store.setThemeName("stone")).not.toThrow();
    expect(store.themeStore.getState().themeName).toBe("stone");
    vi.restoreAllMocks();
  });
});
