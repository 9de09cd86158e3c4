import { beforeEach, describe, expect, it, vi } from "vitest";
import { themeOrder, themeRegistry } from "./registry";
import { themeStartScript } from "./themeStart";
import { contrastRatio, themeTokens, themeTokensCss, type TokenValue } from "./themeTokens";
import { t } from "../i18n/catalogue";

function stubSystemDark(dark: boolean) {
  window.matchMedia = ((query: string) => ({
    matches: dark && query === "(prefers-color-scheme: dark)",
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
}

function rootState() {
  const root = document.documentElement;
  return {
    dark: root.classList.contains("dark"),
    theme: root.getAttribute("data-theme"),
    app: root.getAttribute("data-app-theme"),
    scheme: root.style.colorScheme,
  };
}

beforeEach(() => {
  window.localStorage.clear();
  document.documentElement.className = "";
});

describe("start script", () => {
  it.each([
    // stored theme, stored mode, system dark, expected theme, expected mode
    [null, null, true, "butter", "dark"],
    [null, null, false, "butter", "light"],
    ["dark", "light", true, "butter", "light"],
    ["matcha", "sepia", false, "matcha", "light"],
    ["matcha", "", true, "matcha", "dark"],
    ["gothic", "light", false, "gothic", "dark"],
    ["y2k", "dark", false, "y2k", "dark"],
  ])("theme %s, mode %s, system dark %s", (theme, mode, systemDark, app, effective) => {
    if (theme !== null) window.localStorage.setItem("skevo-theme", theme);
    if (mode !== null) window.localStorage.setItem("skevo-theme-mode", mode);
    stubSystemDark(systemDark);
    themeStartScript();
    expect(rootState()).toEqual({ dark: effective === "dark", theme: effective, app, scheme: effective });
  });

  it("is self-contained, as the page head needs it", () => {
    // It runs from its own source text with no module scope around it.
    stubSystemDark(false);
    window.localStorage.setItem("skevo-theme", "stone");
    new Function(`(${themeStartScript.toString()})()`)();
    expect(rootState().app).toBe("stone");
  });

  it("swallows a storage that cannot be read", () => {
    vi.spyOn(window.localStorage, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(() => themeStartScript()).not.toThrow();
    vi.restoreAllMocks();
  });
});

describe("registry and tokens", () => {
  it("has the six themes in menu order, gothic alone dark-only", () => {
    expect(themeOrder).toEqual(["butter", "neutral", "matcha", "stone", "y2k", "gothic"]);
    expect(themeOrder.filter((k) => themeRegistry[k].darkOnly)).toEqual(["gothic"]);
    expect(themeRegistry.y2k.label).toBe("Y2K");
    expect(t("themes.gothic")).toBe("Dark-only, atmospheric ink & manuscript");
  });

  it("gives each theme its token count, pairs where it has both modes", () => {
    const counts = { butter: 95, neutral: 90, matcha: 106, stone: 92, y2k: 105, gothic: 91 };
    for (const key of themeOrder) {
      const tokens = themeTokens(key);
      expect(Object.keys(tokens).length, key).toBe(counts[key]);
      const pairs = Object.values(tokens).filter((v) => typeof v !== "string");
      if (key === "gothic") expect(pairs).toEqual([]);
      else expect(pairs.length, key).toBeGreaterThan(60);
    }
    expect("--color-background-inverted" in themeTokens("neutral")).toBe(false);
    expect("--radius-full" in themeTokens("matcha")).toBe(false);
    expect("--spacing-8" in themeTokens("y2k") && !("--spacing-9" in themeTokens("y2k"))).toBe(true);
  });

  it("keeps the telling values", () => {
    expect(themeTokens("butter")["--color-accent"]).toEqual(["#225BFF", "#FDEE8C"]);
    expect(themeTokens("y2k")["--color-background-body"]).toEqual(["#CCCFFA", "#0e0f1a"]);
    expect(themeTokens("gothic")["--color-text-primary"]).toBe("#E8F1F6");
    expect(themeTokens("matcha")["--radius-page"]).toBe("42px");
    expect(themeTokens("neutral")["--radius-element"]).toBe("0.625rem");
  });

  it("keeps text readable on body and surface in both modes (WCAG AA)", () => {
    const member = (v: TokenValue, i: 0 | 1) => (typeof v === "string" ? v : v[i]);
    for (const key of themeOrder) {
      const t = themeTokens(key);
      for (const i of [0, 1] as const) {
        for (const text of ["--color-text-primary", "--color-text-secondary"]) {
          for (const bg of ["--color-background-body", "--color-background-surface"]) {
            const ratio = contrastRatio(member(t[text], i), member(t[bg], i));
            expect(ratio, `${key} ${text} on ${bg} (${i ? "dark" : "light"})`).toBeGreaterThanOrEqual(4.5);
          }
        }
      }
    }
  });

  it("writes every theme's tokens under its root attribute", () => {
    const css = themeTokensCss();
    for (const key of themeOrder) expect(css).toContain(`:root[data-app-theme="${key}"]`);
    expect(css).toContain("--color-accent: light-dark(#225BFF, #FDEE8C);");
  });
});
