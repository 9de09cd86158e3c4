// Builds the bare editor page (this folder) with the same editor package
// and React as the app, into a new temporary folder, with the app's fonts
// beside it: built from a copy inside web/ so that its imports resolve to
// web's modules. Answers the folder; the caller removes it.
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const web = resolve(here, "../../web");

export async function buildBarePage() {
  const { build } = await import(createRequire(join(web, "package.json")).resolve("vite"));
  const dist = mkdtempSync(join(tmpdir(), "skevo-bare-"));
  const source = mkdtempSync(join(web, "node_modules", ".bare-"));
  cpSync(here, source, { recursive: true, filter: (path) => !path.endsWith("build.mjs") });
  try {
    await build({ root: source, logLevel: "error", build: { outDir: dist, emptyOutDir: true } });
  } finally {
    rmSync(source, { recursive: true, force: true });
  }
  cpSync(join(web, "dist/fonts"), join(dist, "fonts"), { recursive: true });
  return dist;
}
