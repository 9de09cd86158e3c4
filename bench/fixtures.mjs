// The real editor elements of the shape-library files in the catalogue
// snapshot, for the benchmarks. SKEVO_FIXTURES points elsewhere than
// ../shared/fixtures beside the checkout.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
export const fixtures = process.env.SKEVO_FIXTURES ?? resolve(here, "../../shared/fixtures");

// Every element of every library item, in file order (both file forms).
export function libraryElements() {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name.endsWith(".excalidrawlib")) {
        const lib = JSON.parse(readFileSync(path, "utf8"));
        for (const item of lib.libraryItems ?? lib.library ?? []) out.push(...(Array.isArray(item) ? item : item.elements ?? []));
      }
    }
  };
  walk(join(fixtures, "catalogue/libraries"));
  return out;
}

// `count` shapes of the catalogue, laid out in rows of 100, each small
// enough that 10,000 of them fit in the local storage the bare editor page
// keeps its scene in (about 5 million characters).
export function smallShapes(count) {
  const pool = libraryElements().filter((e) => JSON.stringify(e).length < 480);
  const elements = [];
  for (let i = 0; i < count; i++) {
    const e = pool[i % pool.length];
    elements.push({ ...e, id: `e${i}`, x: (e.x ?? 0) + (i % 100) * 60, y: (e.y ?? 0) + Math.floor(i / 100) * 60 });
  }
  return elements;
}
