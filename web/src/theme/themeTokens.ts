// Design tokens of the six themes, as CSS custom properties. A colour is a
// light/dark pair (resolved by the document's colour scheme through
// light-dark()) or one value for both; gothic is dark-only and gives single
// values. Plain data and functions: the build imports this to write the
// tokens of every theme into the page head.

export type ThemeKey = "butter" | "neutral" | "matcha" | "stone" | "y2k" | "gothic";
export type TokenValue = string | readonly [light: string, dark: string];
export type Tokens = Record<string, TokenValue>;

export const themeKeys: readonly ThemeKey[] = ["butter", "neutral", "matcha", "stone", "y2k", "gothic"];

interface Palette {
  accent: TokenValue;
  accentMuted: TokenValue;
  neutral: TokenValue;
  body: TokenValue;
  surface: TokenValue;
  muted: TokenValue;
  card: TokenValue;
  popover: TokenValue;
  inverted?: TokenValue;
  text: TokenValue;
  text2: TokenValue;
  textDisabled: TokenValue;
  textAccent: TokenValue;
  onAccent: TokenValue;
  border: TokenValue;
  borderStrong: TokenValue;
  shadow: TokenValue;
}

interface Shape {
  radii: Record<"inner" | "element" | "container" | "page", string> & { none?: string; full?: string };
  sizes?: Partial<Record<"text-supporting-size" | "size-element-sm" | "size-element-md" | "size-element-lg", string>>;
  spacing?: Record<string, string>;
}

const palettes: Record<ThemeKey, Palette> = {
  butter: {
    accent: ["#225BFF", "#FDEE8C"],
    accentMuted: ["#E3EAFF", "#4A3E1F"],
    neutral: ["#8A8470", "#A39A80"],
    body: ["#FDFBE4", "#261A13"],
    surface: ["#FFFFFF", "#2E2117"],
    muted: ["#F6F2D3", "#35281C"],
    card: ["#FFFEF5", "#32251A"],
    popover: ["#FFFFFF", "#3A2C20"],
    inverted: ["#261A13", "#FDFBE4"],
    text: ["#1d1c11", "#f3f2e2"],
    text2: ["#5E5A45", "#C9C2A6"],
    textDisabled: ["#A8A38C", "#7D745E"],
    textAccent: ["#1A47CC", "#FDEE8C"],
    onAccent: ["#FFFFFF", "#261A13"],
    border: ["#E9E3BE", "#4A3A2A"],
    borderStrong: ["#CFC79A", "#6B5640"],
    shadow: ["rgba(61, 52, 12, 0.12)", "rgba(0, 0, 0, 0.45)"],
  },
  neutral: {
    accent: ["#262626", "#ebebeb"],
    accentMuted: ["#E5E5E5", "#3a3a3a"],
    neutral: ["#737373", "#a3a3a3"],
    body: ["#f1f1f1", "#1b1b1b"],
    surface: ["#ffffff", "#262626"],
    muted: ["#e9e9e9", "#2e2e2e"],
    card: ["#fafafa", "#2a2a2a"],
    popover: ["#ffffff", "#303030"],
    text: ["#171717", "#fafafa"],
    text2: ["#525252", "#c4c4c4"],
    textDisabled: ["#a3a3a3", "#6b6b6b"],
    textAccent: ["#262626", "#ebebeb"],
    onAccent: ["#fafafa", "#171717"],
    border: ["#e0e0e0", "#383838"],
    borderStrong: ["#c7c7c7", "#525252"],
    shadow: ["rgba(0, 0, 0, 0.10)", "rgba(0, 0, 0, 0.50)"],
  },
  matcha: {
    accent: ["#3E481D", "#C0CBA9"],
    accentMuted: ["#DDE3C8", "#323A22"],
    neutral: ["#7C8266", "#8E957A"],
    body: ["#F0F0E0", "#12140e"],
    surface: ["#FFFFFF", "#1a1c14"],
    muted: ["#E6E8D2", "#22261a"],
    card: ["#FAFAF2", "#1e2117"],
    popover: ["#FFFFFF", "#252a1c"],
    inverted: ["#1a1c14", "#F0F0E0"],
    text: ["#3E481D", "#C0CBA9"],
    text2: ["#5F6845", "#9CA684"],
    textDisabled: ["#A3A88E", "#5E6450"],
    textAccent: ["#4F6A1F", "#D3E0A8"],
    onAccent: ["#F0F0E0", "#12140e"],
    border: ["#D9DCC2", "#2E3324"],
    borderStrong: ["#B8BE99", "#454C36"],
    shadow: ["rgba(45, 54, 20, 0.12)", "rgba(0, 0, 0, 0.5)"],
  },
  stone: {
    accent: ["#25252a", "#f3f3f5"],
    accentMuted: ["#E4E4E8", "#34343B"],
    neutral: ["#78787F", "#9A9AA3"],
    body: ["#f3f3f5", "#111015"],
    surface: ["#ffffff", "#1b1b1f"],
    muted: ["#EAEAED", "#232328"],
    card: ["#FBFBFC", "#1F1F24"],
    popover: ["#ffffff", "#28282E"],
    inverted: ["#1b1b1f", "#f3f3f5"],
    text: ["#25252a", "#f3f3f5"],
    text2: ["#5B5B63", "#BDBDC6"],
    textDisabled: ["#A5A5AD", "#67676F"],
    textAccent: ["#3D3D8F", "#B7B7F5"],
    onAccent: ["#f3f3f5", "#111015"],
    border: ["#E1E1E6", "#2F2F36"],
    borderStrong: ["#C6C6CE", "#46464F"],
    shadow: ["rgba(20, 20, 30, 0.10)", "rgba(0, 0, 0, 0.5)"],
  },
  y2k: {
    accent: ["#2d241b", "#EDEFFC"],
    accentMuted: ["#F9C6E8", "#3B1F46"],
    neutral: ["#7B6F8F", "#9A9CC2"],
    body: ["#CCCFFA", "#0e0f1a"],
    surface: ["#FFFFFF", "#16182b"],
    muted: ["#DCDEFC", "#1D2038"],
    card: ["#F3F0FF", "#1A1C33"],
    popover: ["#FFFFFF", "#22254A"],
    inverted: ["#16182b", "#CCCFFA"],
    text: ["#2d241b", "#EDEFFC"],
    text2: ["#4E4466", "#B9BCE0"],
    textDisabled: ["#8F88A8", "#5D6088"],
    textAccent: ["#C2187F", "#C6F432"],
    onAccent: ["#CCCFFA", "#0e0f1a"],
    border: ["#A9ADF0", "#2B2F55"],
    borderStrong: ["#7E84E6", "#444A80"],
    shadow: ["rgba(90, 40, 140, 0.18)", "rgba(0, 0, 0, 0.55)"],
  },
  gothic: {
    accent: "#E8F1F6",
    accentMuted: "#2A3236",
    neutral: "#7F8B91",
    body: "#101314",
    surface: "#101314",
    muted: "#181D1F",
    card: "#151A1C",
    popover: "#1C2225",
    inverted: "#E8F1F6",
    text: "#E8F1F6",
    text2: "#A9B6BD",
    textDisabled: "#5B666C",
    textAccent: "#C9A66B",
    onAccent: "#101314",
    border: "#263033",
    borderStrong: "#3A474C",
    shadow: "rgba(0, 0, 0, 0.6)",
  },
};

const shapes: Record<ThemeKey, Shape> = {
  butter: {
    radii: { none: "0px", full: "9999px", inner: "0.25rem", element: "0.5rem", container: "1rem", page: "1.5rem" },
    sizes: {
      "text-supporting-size": "0.8125rem",
      "size-element-sm": "1.75rem",
      "size-element-md": "2.25rem",
      "size-element-lg": "2.75rem",
    },
  },
  neutral: {
    radii: { none: "0px", full: "9999px", inner: "0.375rem", element: "0.625rem", container: "1.125rem", page: "1.75rem" },
  },
  matcha: {
    radii: { inner: "8px", element: "12px", container: "24px", page: "42px" },
    sizes: { "size-element-sm": "2rem", "size-element-md": "2.5rem", "size-element-lg": "3rem" },
    spacing: {
      "0-5": "3px", "1": "6px", "1-5": "9px", "2": "12px", "3": "18px", "4": "24px", "5": "30px",
      "6": "36px", "7": "42px", "8": "48px", "9": "54px", "10": "60px", "11": "66px", "12": "72px",
    },
  },
  stone: {
    radii: { none: "0px", full: "9999px", inner: "0.25rem", element: "0.5rem", container: "1rem", page: "1.5rem" },
    sizes: { "text-supporting-size": "0.8125rem" },
  },
  y2k: {
    radii: { none: "0px", full: "9999px", inner: "0px", element: "0px", container: "0px", page: "0px" },
    sizes: {
      "text-supporting-size": "0.875rem",
      "size-element-sm": "1.75rem",
      "size-element-md": "2.25rem",
      "size-element-lg": "2.75rem",
    },
    spacing: {
      "0-5": "2px", "1": "4px", "1-5": "6px", "2": "8px", "3": "12px",
      "4": "16px", "5": "20px", "6": "24px", "7": "28px", "8": "32px",
    },
  },
  gothic: {
    radii: { none: "0px", full: "9999px", inner: "0.25rem", element: "0.5rem", container: "1rem", page: "1.5rem" },
  },
};

// Status colours shared by every theme: [light, dark].
const status = {
  error: ["#D92D20", "#F97066"],
  errorMuted: ["#FEE4E2", "#55160C"],
  warning: ["#B54708", "#FDB022"],
  warningMuted: ["#FEF0C7", "#4E1D09"],
  success: ["#067647", "#47CD89"],
  successMuted: ["#DCFAE6", "#053321"],
  onStatus: ["#FFFFFF", "#0C111D"],
} as const;

// Hue families: background, border, icon, text; light then dark.
const hues: Record<string, readonly [readonly string[], readonly string[]]> = {
  blue: [["#EFF4FF", "#B2CCFF", "#2E6BE6", "#1D3F8F"], ["#0F1B3D", "#1F3A80", "#6F9BFF", "#B3CBFF"]],
  cyan: [["#ECFDFF", "#A5F0FC", "#0891B2", "#155B75"], ["#082F38", "#0E5566", "#22CCEE", "#A5F0FC"]],
  gray: [["#F2F4F7", "#D0D5DD", "#667085", "#344054"], ["#1D2127", "#344054", "#98A2B3", "#D0D5DD"]],
  green: [["#EDFCF2", "#AAF0C4", "#16B364", "#087443"], ["#052E1C", "#0B5A36", "#3CCB7F", "#AAF0C4"]],
  orange: [["#FEF6EE", "#F9DBAF", "#EF6820", "#932F19"], ["#3A1606", "#772917", "#F38744", "#F9DBAF"]],
  pink: [["#FDF2FA", "#FCCEEE", "#DD2590", "#851651"], ["#3A0A24", "#7A1248", "#EE46BC", "#FCCEEE"]],
  purple: [["#F4F3FF", "#D9D6FE", "#7A5AF8", "#4A1FB8"], ["#1E1544", "#3E1C96", "#9B8AFB", "#D9D6FE"]],
  red: [["#FEF3F2", "#FECDCA", "#F04438", "#912018"], ["#3A0C09", "#7A271A", "#F97066", "#FECDCA"]],
  teal: [["#F0FDF9", "#99F6E0", "#15B79E", "#125D56"], ["#06302B", "#134E48", "#2ED3B7", "#99F6E0"]],
  yellow: [["#FEFBE8", "#FEEE95", "#EAAA08", "#713B12"], ["#342207", "#713B12", "#FAC515", "#FEEE95"]],
};

function hexToRgb(hex: string): [number, number, number] {
  const h = hex.replace("#", "");
  const full = h.length === 3 ? h.replace(/./g, (c) => c + c) : h;
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)) as [number, number, number];
}

function alpha(hex: string, a: number): string {
  const [r, g, b] = hexToRgb(hex);
  return `rgba(${r}, ${g}, ${b}, ${a})`;
}

// Applies `f` to each member of a pair, or to a single value.
function map(value: TokenValue, f: (v: string) => string): TokenValue {
  return typeof value === "string" ? f(value) : [f(value[0]), f(value[1])];
}

// A pair for themes with both modes; the dark member for dark-only themes.
function pair(light: string, dark: string, darkOnly: boolean): TokenValue {
  return darkOnly ? dark : [light, dark];
}

export function themeTokens(key: ThemeKey): Tokens {
  const p = palettes[key];
  const shape = shapes[key];
  const darkOnly = typeof p.body === "string";
  const s = (name: keyof typeof status) => pair(status[name][0], status[name][1], darkOnly);
  const t: Tokens = {
    "--color-accent": p.accent,
    "--color-accent-muted": p.accentMuted,
    "--color-neutral": p.neutral,
    "--color-background-surface": p.surface,
    "--color-background-body": p.body,
    "--color-overlay": map(p.text, (c) => alpha(c, 0.04)),
    "--color-overlay-hover": map(p.text, (c) => alpha(c, 0.08)),
    "--color-overlay-pressed": map(p.text, (c) => alpha(c, 0.14)),
    "--color-background-muted": p.muted,
    "--color-text-primary": p.text,
    "--color-text-secondary": p.text2,
    "--color-text-disabled": p.textDisabled,
    "--color-text-accent": p.textAccent,
    "--color-on-dark": "#FFFFFF",
    "--color-on-light": "#141414",
    "--color-on-accent": p.onAccent,
    "--color-on-success": s("onStatus"),
    "--color-on-error": s("onStatus"),
    "--color-on-warning": s("onStatus"),
    "--color-icon-accent": p.textAccent,
    "--color-icon-primary": p.text,
    "--color-icon-secondary": p.text2,
    "--color-icon-disabled": p.textDisabled,
    "--color-background-card": p.card,
    "--color-background-popover": p.popover,
  };
  if (p.inverted) t["--color-background-inverted"] = p.inverted;
  Object.assign(t, {
    "--color-error": s("error"),
    "--color-error-muted": s("errorMuted"),
    "--color-warning": s("warning"),
    "--color-warning-muted": s("warningMuted"),
    "--color-success": s("success"),
    "--color-success-muted": s("successMuted"),
    "--color-border": p.border,
    "--color-border-emphasized": p.borderStrong,
    "--color-skeleton": p.muted,
    "--color-shadow": p.shadow,
    "--color-tint-hover": map(p.accent, (c) => alpha(c, 0.08)),
  });
  for (const [hue, [light, dark]] of Object.entries(hues)) {
    const parts = ["background", "border", "icon", "text"];
    parts.forEach((part, i) => {
      t[`--color-${part}-${hue}`] = pair(light[i], dark[i], darkOnly);
    });
  }
  if (shape.radii.none !== undefined) t["--radius-none"] = shape.radii.none;
  if (shape.radii.full !== undefined) t["--radius-full"] = shape.radii.full;
  t["--radius-inner"] = shape.radii.inner;
  t["--radius-element"] = shape.radii.element;
  t["--radius-container"] = shape.radii.container;
  t["--radius-page"] = shape.radii.page;
  Object.assign(t, {
    "--shadow-low": "0 1px 2px var(--color-shadow)",
    "--shadow-med": "0 4px 12px var(--color-shadow)",
    "--shadow-high": "0 12px 32px var(--color-shadow)",
    "--shadow-inset-hover": "inset 0 0 0 1px var(--color-border-emphasized)",
    "--shadow-inset-selected": "inset 0 0 0 2px var(--color-accent)",
    "--shadow-inset-success": "inset 0 0 0 1px var(--color-success)",
    "--shadow-inset-warning": "inset 0 0 0 1px var(--color-warning)",
    "--shadow-inset-error": "inset 0 0 0 1px var(--color-error)",
  });
  for (const [name, value] of Object.entries(shape.sizes ?? {})) t[`--${name}`] = value;
  for (const [step, value] of Object.entries(shape.spacing ?? {})) t[`--spacing-${step}`] = value;
  return t;
}

function cssValue(value: TokenValue): string {
  return typeof value === "string" ? value : `light-dark(${value[0]}, ${value[1]})`;
}

// The tokens of every theme, each under its `data-app-theme` on the root.
export function themeTokensCss(): string {
  return themeKeys
    .map((key) => {
      const body = Object.entries(themeTokens(key))
        .map(([name, value]) => `  ${name}: ${cssValue(value)};`)
        .join("\n");
      return `:root[data-app-theme="${key}"] {\n${body}\n}`;
    })
    .join("\n");
}

// WCAG relative luminance and contrast ratio of two hex colours.
export function contrastRatio(a: string, b: string): number {
  const lum = (hex: string) => {
    const [r, g, b2] = hexToRgb(hex).map((c) => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}
