import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { viteStaticCopy } from "./scripts/copyFonts";
import { themeStartScript } from "./src/theme/themeStart";
import { themeTokensCss } from "./src/theme/themeTokens";
import { contentPolicy } from "./src/shell/contentPolicy";

// The version is the project's, as CMake has it: one source for the host and
// the page.
function projectVersion(): string {
  const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const found = /project\(skevo VERSION ([0-9]+\.[0-9]+\.[0-9]+)/.exec(cmake);
  if (!found) throw new Error("no project version in CMakeLists.txt");
  return found[1];
}

// The theme start script and every theme's tokens go into the page head, so
// the first paint already wears the stored theme in the right mode.
function themeHead(): Plugin {
  return {
    name: "skevo-theme-head",
    transformIndexHtml() {
      return [
        { tag: "script", children: `(${themeStartScript.toString()})();`, injectTo: "head-prepend" },
        { tag: "style", attrs: { id: "skevo-theme-tokens" }, children: themeTokensCss(), injectTo: "head" },
      ];
    },
  };
}

// The page's head asks for the code of the page at its address as it starts
// (the editor's on a drawing's address, the workspace's and the sidebar's
// elsewhere), so that it loads beside the app's own code rather than after
// it has run. The build names the chunks; the script picks them by address.
// It is the head's first script: after the style sheet it would wait for
// the sheet, and the editor's largest file would be asked for last.
const ROUTE_CODE: [string, string[]][] = [
  ["/canvas/", ["/src/editor/ExcalidrawEditor.tsx"]],
  ["/trash", ["/src/trash/TrashPage.tsx", "/src/shell/AppSidebar.tsx"]],
  ["/", ["/src/workspace/WorkspacePage.tsx", "/src/shell/AppSidebar.tsx"]],
];

function routePreload(): Plugin {
  return {
    name: "skevo-route-preload",
    apply: "build",
    transformIndexHtml(_html, context) {
      const bundle = context.bundle;
      if (!bundle) return [];
      const chunks = Object.values(bundle).filter((item) => item.type === "chunk");
      // The chunks a chunk's code needs (itself included) and their styles,
      // past those already in `known`.
      const closure = (name: string, known: ReadonlySet<string>, scripts = new Set<string>(), styles = new Set<string>()) => {
        const chunk = bundle[name];
        if (known.has(name) || scripts.has(name) || chunk?.type !== "chunk") return { scripts, styles };
        scripts.add(name);
        for (const css of chunk.viteMetadata?.importedCss ?? []) styles.add(css);
        for (const imported of chunk.imports) closure(imported, known, scripts, styles);
        return { scripts, styles };
      };
      const entry = chunks.find((chunk) => chunk.isEntry);
      const loaded = entry ? closure(entry.fileName, new Set()).scripts : new Set<string>();
      const linksFor = (modules: string[]) => {
        const scripts = new Set<string>();
        const styles = new Set<string>();
        for (const module of modules) {
          const chunk = chunks.find((c) => c.facadeModuleId?.endsWith(module));
          if (!chunk) throw new Error(`no chunk of its own for ${module} in the bundle`);
          closure(chunk.fileName, loaded, scripts, styles);
        }
        return [...[...scripts].map((file) => [`/${file}`]), ...[...styles].map((file) => [`/${file}`, "style"])];
      };
      const routes = ROUTE_CODE.map(([prefix, modules]) => [prefix, linksFor(modules)]);
      const script =
        `(function () { var routes = ${JSON.stringify(routes)};` +
        ` for (var i = 0; i < routes.length; i++) if (location.pathname.indexOf(routes[i][0]) === 0) return routes[i][1].forEach(function (l) {` +
        ` var link = document.createElement("link"); link.rel = l[1] ? "preload" : "modulepreload"; link.href = l[0]; if (l[1]) link.as = l[1]; document.head.appendChild(link); }); })();`;
      return [{ tag: "script", children: script, injectTo: "head-prepend" }];
    },
  };
}

// The page's style sheets are asked for before its scripts: nothing is
// drawn until they are in, and a browser asks a server for only a few files
// at a time, in the order the page names them.
function stylesFirst(): Plugin {
  return {
    name: "skevo-styles-first",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        const sheets = [...html.matchAll(/\n\s*<link rel="stylesheet"[^>]*>/g)].map((found) => found[0]);
        let rest = html;
        for (const sheet of sheets) rest = rest.replace(sheet, "");
        const first = rest.search(/\n\s*<(script type="module"|link rel="modulepreload")/);
        if (sheets.length === 0 || first < 0) return html;
        return rest.slice(0, first) + sheets.join("") + rest.slice(first);
      },
    },
  };
}

// The built page carries its Content-Security-Policy, with the hashes of the
// inline scripts it has once every other plugin is done (the development
// server's own inline scripts would be refused, so it goes without).
function securityPolicy(): Plugin {
  return {
    name: "skevo-security-policy",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        const hashes = [...html.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)].map((found) =>
          createHash("sha256").update(found[1], "utf8").digest("base64"),
        );
        const meta = `<meta http-equiv="Content-Security-Policy" content="${contentPolicy(hashes)}" />`;
        return html.replace(/<head>/, `<head>\n    ${meta}`);
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), themeHead(), routePreload(), viteStaticCopy(), stylesFirst(), securityPolicy()],
  define: {
    "import.meta.env.SKEVO_VERSION": JSON.stringify(projectVersion()),
    // Build-time overrides for the browser build; the native app reads its own.
    "import.meta.env.SKEVO_LIBRARY_CATALOGUE_URL": JSON.stringify(process.env.SKEVO_LIBRARY_CATALOGUE_URL ?? ""),
    "import.meta.env.SKEVO_LIBRARY_FILES_BASE": JSON.stringify(process.env.SKEVO_LIBRARY_FILES_BASE ?? ""),
  },
  // The development server also serves store/rules.json, which the front end
  // shares with the host.
  server: { port: 1420, strictPort: true, fs: { allow: [".."] } },
  build: {
    outDir: "dist",
    chunkSizeWarningLimit: 4096,
    rolldownOptions: {
      output: {
        codeSplitting: {
          // The editor's font-subsetting worker starts only when these two
          // chunks are not folded into the main bundle.
          groups: [
            // React, the router, the UI kit and the small packages under
            // them as one file: split by the pages that share them, they
            // were fifteen more files for every page to ask for at start
            // (37 for a drawing's address, 22 now), for 3% fewer bytes.
            {
              name: "vendor",
              test: /node_modules[\\/](react|react-dom|scheduler|react-router|zustand|i18next|@floating-ui|@mantine[\\/](core|hooks)|clsx|react-remove-scroll[^\\/]*|react-style-singleton|use-callback-ref|use-sidecar|get-nonce|tslib|detect-node-es|react-number-format|react-textarea-autosize|type-fest|use-composed-ref|use-isomorphic-layout-effect|use-latest|tabbable)[\\/]/,
            },
            {
              name: "excalidraw-worker-shared",
              test: /@excalidraw[\\/]excalidraw[\\/]dist[\\/]prod[\\/]chunk-(ZUYEQ4TG|SRAX5OIU)\.js$/,
            },
          ],
        },
      },
    },
  },
  test: {
    environment: "happy-dom",
    globals: true,
    setupFiles: ["./vitest.setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    // Only a hung test should reach these: on a loaded 2-core machine the
    // renders of the dialogs and the first import of the editor package run
    // many times slower than on an idle one, well past Vitest's 5 s default.
    testTimeout: 60_000,
    hookTimeout: 120_000,
    // Browser-mode storage (IndexedDB, faked in tests) answers through
    // setImmediate: a test that drives the clock must not stop it.
    fakeTimers: {
      toFake: [
        "setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance", "hrtime",
        "requestAnimationFrame", "cancelAnimationFrame", "requestIdleCallback", "cancelIdleCallback",
      ],
    },
    server: { deps: { inline: ["@excalidraw/excalidraw"] } },
  },
} as never);
