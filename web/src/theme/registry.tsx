// The six themes in menu order: label and the theme definition (each one's
// description is in the message catalogue, under "themes")
// (typography, motion, radius, syntax palette, tokens, component overrides,
// icons). ThemeRoot turns a definition into the UI kit's theme.

import type { ReactNode } from "react";
import {
  AlertTriangle, ArrowDown, ArrowUp, ArrowUpDown, Calendar, Check, CheckCheck, ChevronDown, ChevronLeft,
  ChevronRight, ChevronsLeft, ChevronsRight, CircleCheck, CircleX, Clock, Columns2, Copy, ExternalLink, EyeOff,
  Filter, Info, Menu, Mic, MoreHorizontal, Search, Square, Wrench, X, type LucideIcon,
} from "lucide-react";
import { themeTokens, type ThemeKey, type Tokens, type TokenValue } from "./themeTokens";

export type { ThemeKey } from "./themeTokens";

export interface FontSpec {
  family: string;
  fallbacks: string;
}

export interface ThemeDefinition {
  name: ThemeKey;
  typography: {
    base: number;
    ratio: number;
    body: FontSpec;
    heading: FontSpec & { weights?: Partial<Record<1 | 2 | 3 | 4 | 5 | 6, number>> };
    code: FontSpec;
    display?: string;
  };
  motion: { fast: number; medium: number; slow: number; ratio: number };
  radius?: { base: number; multiplier: number };
  syntax: Record<SyntaxKind, TokenValue>;
  tokens: Tokens;
  components: Record<string, Record<string, Record<string, string>>>;
  icons: Record<IconSlot, ReactNode>;
}

export interface ThemeEntry {
  label: string;
  darkOnly: boolean;
  theme: ThemeDefinition;
}

export type SyntaxKind =
  | "keyword" | "string" | "comment" | "number" | "function" | "type" | "variable"
  | "operator" | "constant" | "tag" | "attribute" | "property" | "punctuation" | "background";

export type IconSlot =
  | "close" | "chevronDown" | "chevronLeft" | "chevronRight" | "chevronsLeft" | "chevronsRight" | "check"
  | "success" | "error" | "warning" | "info" | "calendar" | "clock" | "externalLink" | "menu" | "moreHorizontal"
  | "search" | "arrowUp" | "arrowDown" | "arrowsUpDown" | "funnel" | "eyeSlash" | "viewColumns" | "copy"
  | "checkDouble" | "wrench" | "stop" | "microphone";

const SANS = `-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Helvetica, Arial, sans-serif`;
const MONO = `"SF Mono", Monaco, Consolas, monospace`;
const MONO_NEUTRAL = `"SF Mono", Monaco, Consolas, "Liberation Mono", "Courier New", monospace`;
const SERIF = `Georgia, "Times New Roman", Times, serif`;
const BOLD_SMALL_HEADINGS = { 3: 700, 4: 700 } as const;

const slotIcons: Record<IconSlot, LucideIcon> = {
  close: X, chevronDown: ChevronDown, chevronLeft: ChevronLeft, chevronRight: ChevronRight,
  chevronsLeft: ChevronsLeft, chevronsRight: ChevronsRight, check: Check, success: CircleCheck, error: CircleX,
  warning: AlertTriangle, info: Info, calendar: Calendar, clock: Clock, externalLink: ExternalLink, menu: Menu,
  moreHorizontal: MoreHorizontal, search: Search, arrowUp: ArrowUp, arrowDown: ArrowDown, arrowsUpDown: ArrowUpDown,
  funnel: Filter, eyeSlash: EyeOff, viewColumns: Columns2, copy: Copy, checkDouble: CheckCheck, wrench: Wrench,
  stop: Square, microphone: Mic,
};

// Line icons at 1 em, hidden from assistive technology; the same in every theme.
const icons = Object.fromEntries(
  Object.entries(slotIcons).map(([slot, Icon]) => [slot, <Icon key={slot} size="1em" aria-hidden />]),
) as Record<IconSlot, ReactNode>;

type SyntaxColours = Record<Exclude<SyntaxKind, "background">, readonly [string, string]>;

// One syntax palette per theme: each kind a light/dark pair, gothic its dark member.
function syntax(colours: SyntaxColours, background: TokenValue, darkOnly = false): Record<SyntaxKind, TokenValue> {
  const out = { background } as Record<SyntaxKind, TokenValue>;
  for (const [kind, [light, dark]] of Object.entries(colours)) {
    out[kind as SyntaxKind] = darkOnly ? dark : [light, dark];
  }
  return out;
}

const baseSyntax: SyntaxColours = {
  keyword: ["#52237b", "#ddb9f6"],
  string: ["#1f6f43", "#9fdfb0"],
  comment: ["#7a7563", "#9c937a"],
  number: ["#a3470f", "#f7b27a"],
  function: ["#1c4fd8", "#9dbbff"],
  type: ["#8a5a00", "#f2cf72"],
  variable: ["#2b2a1f", "#eeeadb"],
  operator: ["#5a5646", "#c9c2a6"],
  constant: ["#b3261e", "#ff9f94"],
  tag: ["#9c1f6e", "#f49ad2"],
  attribute: ["#7a4b00", "#e8c07a"],
  property: ["#0b6a72", "#8fdfe6"],
  punctuation: ["#5a5646", "#b5ae95"],
};

const motion = { fast: 125, medium: 300, slow: 700, ratio: 0.75 };

// Overrides per kit component, keyed by "base", a variant, a status, a type or "selected".
const roundButtons = { Button: { base: { borderRadius: "9999px" } } };
const pageCards = {
  Card: { base: { borderRadius: "var(--radius-page)", background: "var(--color-background-card)" } },
  Section: { base: { borderRadius: "var(--radius-container)" } },
};

export const themeRegistry: Record<ThemeKey, ThemeEntry> = {
  butter: {
    label: "Butter",
    darkOnly: false,
    theme: {
      name: "butter",
      typography: {
        base: 14, ratio: 1.25,
        body: { family: "Outfit", fallbacks: SANS },
        heading: { family: "Outfit", fallbacks: SANS, weights: BOLD_SMALL_HEADINGS },
        code: { family: "JetBrains Mono", fallbacks: MONO },
        display: `Sarina, "Brush Script MT", "Snell Roundhand", cursive`,
      },
      motion,
      syntax: syntax(baseSyntax, ["#FDFBE4", "#131107"]),
      tokens: themeTokens("butter"),
      components: {
        TopNav: { base: { background: "var(--color-background-surface)", borderColor: "var(--color-border)" } },
        Button: { base: { borderRadius: "var(--radius-element)" }, primary: { background: "var(--color-accent)", color: "var(--color-on-accent)" } },
        Badge: { base: { borderRadius: "var(--radius-full)" } },
        Banner: { info: { background: "var(--color-background-blue)" }, error: { background: "var(--color-error-muted)" } },
        Card: { base: { background: "var(--color-background-card)", borderColor: "var(--color-border)" }, muted: { background: "var(--color-background-muted)" } },
        Section: { base: { borderRadius: "var(--radius-container)" } },
        Progress: { base: { background: "var(--color-background-muted)" } },
        Field: { error: { borderColor: "var(--color-error)" }, selected: { borderColor: "var(--color-accent)" } },
        TextInput: { base: { background: "var(--color-background-surface)", borderColor: "var(--color-border)" } },
        Display: { base: { fontFamily: `Sarina, "Brush Script MT", "Snell Roundhand", cursive` } },
      },
      icons,
    },
  },
  neutral: {
    label: "Neutral",
    darkOnly: false,
    theme: {
      name: "neutral",
      typography: {
        base: 14, ratio: 1.2,
        body: { family: "Figtree", fallbacks: SANS },
        heading: { family: "Figtree", fallbacks: SANS, weights: BOLD_SMALL_HEADINGS },
        code: { family: "ui-monospace", fallbacks: MONO_NEUTRAL },
      },
      motion,
      syntax: syntax(baseSyntax, ["#f7f7f7", "#161616"]),
      tokens: themeTokens("neutral"),
      components: {
        Button: { base: { borderRadius: "var(--radius-element)" } },
        Badge: { base: { borderRadius: "var(--radius-inner)" } },
        StatusDot: { success: { background: "var(--color-success)" }, error: { background: "var(--color-error)" } },
        Banner: { base: { borderColor: "var(--color-border)" } },
        Switch: { selected: { background: "var(--color-accent)" } },
        Progress: { base: { background: "var(--color-background-muted)" } },
        ...pageCards,
      },
      icons,
    },
  },
  matcha: {
    label: "Matcha",
    darkOnly: false,
    theme: {
      name: "matcha",
      typography: {
        base: 16, ratio: 1.25,
        body: { family: "DM Sans", fallbacks: SANS },
        heading: { family: "Playwrite US Trad", fallbacks: SERIF },
        code: { family: "JetBrains Mono", fallbacks: MONO },
      },
      motion,
      syntax: syntax(baseSyntax, ["#F0F0E0", "#12140e"]),
      tokens: themeTokens("matcha"),
      components: { ...roundButtons, ...pageCards },
      icons,
    },
  },
  stone: {
    label: "Stone",
    darkOnly: false,
    theme: {
      name: "stone",
      typography: {
        base: 14, ratio: 1.25,
        body: { family: "Figtree", fallbacks: SANS },
        heading: { family: "Montserrat", fallbacks: `"Figtree", ${SANS}`, weights: BOLD_SMALL_HEADINGS },
        code: { family: "JetBrains Mono", fallbacks: MONO },
      },
      motion,
      syntax: syntax(baseSyntax, ["#f3f3f5", "#111015"]),
      tokens: themeTokens("stone"),
      components: {
        ...roundButtons,
        Badge: { base: { borderRadius: "var(--radius-full)" } },
        Banner: { base: { borderRadius: "var(--radius-container)" } },
        Progress: { base: { background: "var(--color-background-muted)" } },
        Switch: { selected: { background: "var(--color-accent)" } },
        Field: { error: { borderColor: "var(--color-error)" } },
        TextInput: { base: { borderColor: "var(--color-border)" } },
        ...pageCards,
      },
      icons,
    },
  },
  y2k: {
    label: "Y2K",
    darkOnly: false,
    theme: {
      name: "y2k",
      typography: {
        base: 16, ratio: 1.25,
        body: { family: "Poppins", fallbacks: SANS },
        heading: { family: "Poppins", fallbacks: SANS },
        code: { family: "JetBrains Mono", fallbacks: MONO },
        display: `"Crimson Text", Georgia, "Times New Roman", Times, serif`,
      },
      motion: { fast: 100, medium: 250, slow: 600, ratio: 0.8 },
      radius: { base: 4, multiplier: 0 },
      syntax: syntax({ ...baseSyntax, keyword: ["#C2187F", "#F78FD0"], string: ["#4B7A00", "#C6F432"] }, ["#F3F0FF", "#0e0f1a"]),
      tokens: themeTokens("y2k"),
      components: {
        Display: { base: { fontFamily: `"Crimson Text", Georgia, "Times New Roman", Times, serif` } },
        TopNav: { base: { borderBottom: "1px solid var(--color-border-emphasized)" } },
        Button: {
          base: { borderRadius: "0px", border: "1px solid var(--color-text-primary)" },
          primary: { background: "var(--color-text-primary)", color: "var(--color-background-body)" },
        },
        Badge: { base: { borderRadius: "var(--radius-full)" } },
        Banner: { base: { borderRadius: "0px" } },
        Field: { base: { borderRadius: "0px" } },
        Card: { base: { borderRadius: "0px", border: "1px solid var(--color-border-emphasized)" } },
        Section: { base: { borderRadius: "0px" } },
      },
      icons,
    },
  },
  gothic: {
    label: "Gothic",
    darkOnly: true,
    theme: {
      name: "gothic",
      typography: {
        base: 16, ratio: 1.25,
        body: { family: "Fustat", fallbacks: SANS },
        heading: { family: "Fustat", fallbacks: SANS, weights: BOLD_SMALL_HEADINGS },
        code: { family: "JetBrains Mono", fallbacks: MONO },
        display: `"Manufacturing Consent", "UnifrakturMaguntia", "Old English Text MT", serif`,
      },
      motion: { fast: 150, medium: 350, slow: 800, ratio: 0.75 },
      syntax: syntax({ ...baseSyntax, keyword: ["#52237b", "#C9A66B"] }, "#101314", true),
      tokens: themeTokens("gothic"),
      components: {
        Button: { base: { borderRadius: "var(--radius-element)", borderColor: "var(--color-border-emphasized)" } },
        Badge: { base: { borderRadius: "var(--radius-inner)" } },
        Banner: { base: { background: "var(--color-background-muted)" } },
        Card: { base: { background: "var(--color-background-card)", borderColor: "var(--color-border)" } },
        Section: { base: { borderRadius: "var(--radius-container)" } },
        Field: { base: { background: "var(--color-background-muted)" } },
        Display: { base: { fontFamily: `"Manufacturing Consent", "UnifrakturMaguntia", "Old English Text MT", serif` } },
      },
      icons,
    },
  },
};

export const themeOrder: ThemeKey[] = ["butter", "neutral", "matcha", "stone", "y2k", "gothic"];

export function isThemeKey(value: unknown): value is ThemeKey {
  return typeof value === "string" && (themeOrder as string[]).includes(value);
}
