import { useEffect, type ReactNode } from "react";
import {
  createTheme, MantineProvider, type CSSVariablesResolver, type MantineColorSchemeManager, type MantineThemeOverride,
} from "@mantine/core";
import { themeRegistry, type ThemeDefinition } from "./registry";
import { applyRootState, useTheme } from "./ThemeStore";
import { themeTokensCss } from "./themeTokens";

// The kit follows our store, not a storage key of its own.
const noStorage: MantineColorSchemeManager = {
  get: (fallback) => fallback,
  set: () => {},
  subscribe: () => {},
  unsubscribe: () => {},
  clear: () => {},
};

// The kit's own colour variables follow the theme tokens in both schemes.
const tokenColours = {
  "--mantine-color-body": "var(--color-background-body)",
  "--mantine-color-text": "var(--color-text-primary)",
  "--mantine-color-dimmed": "var(--color-text-secondary)",
  "--mantine-color-default": "var(--color-background-surface)",
  "--mantine-color-default-hover": "var(--color-overlay-hover)",
  "--mantine-color-default-color": "var(--color-text-primary)",
  "--mantine-color-default-border": "var(--color-border)",
  "--mantine-color-placeholder": "var(--color-text-disabled)",
  "--mantine-color-anchor": "var(--color-text-accent)",
  "--mantine-color-error": "var(--color-error)",
};
// On light surfaces the kit's coloured texts (a red "Delete", a "light"
// button's label) and filled buttons take the darkest shade, which keeps
// their text at 4.5:1 or more on white, on their own tinted backgrounds and
// under white letters. The accent is darkened where it is a text on its tint.
const KIT_COLOURS = ["red", "pink", "grape", "violet", "indigo", "blue", "cyan", "teal", "green", "lime", "yellow", "orange", "gray"];
const darkTexts = Object.fromEntries(
  [...KIT_COLOURS.flatMap((c) => [
    [`--mantine-color-${c}-text`, `var(--mantine-color-${c}-9)`],
    [`--mantine-color-${c}-light-color`, `var(--mantine-color-${c}-9)`],
    [`--mantine-color-${c}-filled`, `var(--mantine-color-${c}-9)`],
    [`--mantine-color-${c}-filled-hover`, `color-mix(in srgb, var(--mantine-color-${c}-9) 85%, black)`],
  ]), ["--mantine-color-accent-light-color", "color-mix(in srgb, var(--color-accent) 80%, black)"]],
);
const resolveColours: CSSVariablesResolver = () => ({
  variables: {},
  light: { ...darkTexts, ...tokenColours },
  dark: tokenColours,
});

// Filled controls carry the accent with the theme's text colour on it.
const onAccent = (_theme: unknown, props: { variant?: string }) =>
  !props.variant || props.variant === "filled" ? { root: { "--button-color": "var(--color-on-accent)", "--ai-color": "var(--color-on-accent)" } } : { root: {} };

function font(spec: { family: string; fallbacks: string }): string {
  return `"${spec.family}", ${spec.fallbacks}`;
}

// The registry's definition in the kit's own theme form.
function kitTheme(def: ThemeDefinition): MantineThemeOverride {
  const { typography: type } = def;
  // No text smaller than 12 px, whatever the theme's scale.
  const size = (steps: number) => `${Math.max(12, type.base * type.ratio ** steps) / 16}rem`;
  const weight = (level: 1 | 2 | 3 | 4 | 5 | 6) => String(type.heading.weights?.[level] ?? 600);
  return createTheme({
    fontFamily: font(type.body),
    fontFamilyMonospace: font(type.code),
    fontSizes: { xs: size(-2), sm: size(-1), md: size(0), lg: size(1), xl: size(2) },
    headings: {
      fontFamily: font(type.heading),
      sizes: {
        h1: { fontSize: size(4), fontWeight: weight(1) },
        h2: { fontSize: size(3), fontWeight: weight(2) },
        h3: { fontSize: size(2), fontWeight: weight(3) },
        h4: { fontSize: size(1), fontWeight: weight(4) },
      },
    },
    radius: { xs: "var(--radius-inner)", sm: "var(--radius-inner)", md: "var(--radius-element)", lg: "var(--radius-container)", xl: "var(--radius-page)" },
    defaultRadius: "md",
    primaryColor: "accent",
    colors: {
      // Every shade follows the theme's accent token.
      accent: Array(10).fill("var(--color-accent)") as never,
    },
    primaryShade: 6,
    other: { motion: def.motion, syntax: def.syntax, tokens: def.tokens },
    components: {
      // The close buttons of panels say what they do.
      Drawer: { defaultProps: { closeButtonProps: { "aria-label": "Close" } } },
      Button: {
        vars: onAccent,
        styles: { root: { ...def.components.Button?.base, transitionDuration: `${def.motion.fast}ms` } },
      },
      ActionIcon: { vars: onAccent },
      Card: {
        styles: {
          root: {
            background: "var(--color-background-card)",
            borderColor: "var(--color-border)",
            ...def.components.Card?.base,
          },
        },
      },
      Badge: { styles: { root: { ...def.components.Badge?.base } } },
      Input: {
        styles: {
          input: {
            background: "var(--color-background-surface)",
            borderColor: "var(--color-border)",
            color: "var(--color-text-primary)",
            ...def.components.TextInput?.base,
          },
        },
      },
      Menu: { styles: { dropdown: { background: "var(--color-background-popover)", borderColor: "var(--color-border)" } } },
      Modal: {
        // Its close button says what it does.
        defaultProps: { closeButtonProps: { "aria-label": "Close" } },
        styles: { content: { background: "var(--color-background-popover)" }, header: { background: "var(--color-background-popover)" } },
      },
    },
  });
}

export function ThemeRoot({ children }: { children: ReactNode }) {
  const { themeName, modePreference, mode } = useTheme();
  const entry = themeRegistry[themeName];

  useEffect(() => {
    applyRootState(themeName, mode);
  }, [themeName, modePreference, mode]);

  useEffect(() => {
    // The built page carries the tokens in its head; pages without them (the
    // development server's first load, tests) get them here.
    if (document.getElementById("skevo-theme-tokens")) return;
    const style = document.createElement("style");
    style.id = "skevo-theme-tokens";
    style.textContent = themeTokensCss();
    document.head.appendChild(style);
  }, []);

  // The kit gets the effective mode: the store already follows the system
  // scheme live for the "system" preference, and dark-only themes are dark.
  return (
    <MantineProvider
      theme={kitTheme(entry.theme)}
      forceColorScheme={mode}
      colorSchemeManager={noStorage}
      cssVariablesResolver={resolveColours}
    >
      {children}
    </MantineProvider>
  );
}
