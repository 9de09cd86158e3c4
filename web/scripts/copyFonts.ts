import { cpSync, existsSync } from "node:fs";
import { resolve } from "node:path";
import type { Plugin } from "vite";

// The editor loads its fonts from window.EXCALIDRAW_ASSET_PATH + "fonts/...";
// shipping them in the build keeps it from ever reaching a CDN.
export function viteStaticCopy(): Plugin {
  let outDir = "dist";
  let root = ".";
  return {
    name: "skevo-editor-fonts",
    apply: "build",
    configResolved(config) {
      root = config.root;
      outDir = resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      const fonts = resolve(root, "node_modules/@excalidraw/excalidraw/dist/prod/fonts");
      if (existsSync(fonts)) cpSync(fonts, resolve(outDir, "fonts"), { recursive: true });
    },
  };
}
