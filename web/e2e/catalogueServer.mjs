// A static server for the catalogue snapshot in the shared fixtures, on
// 127.0.0.1 with the CORS header the public site sends. `routes` adds
// answers of its own: path -> { status, body, delayMs, type }.
import { existsSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";

// SKEVO_FIXTURES, else the first `shared/fixtures` found beside the checkout
// or above it.
function findFixtures() {
  if (process.env.SKEVO_FIXTURES) return resolve(process.env.SKEVO_FIXTURES);
  let dir = dirname(fileURLToPath(import.meta.url));
  for (;;) {
    const candidate = join(dir, "shared", "fixtures");
    if (existsSync(join(candidate, "catalogue", "libraries.json"))) return candidate;
    const parent = dirname(dir);
    if (parent === dir) throw new Error("shared/fixtures not found: set SKEVO_FIXTURES");
    dir = parent;
  }
}

export const catalogueRoot = join(findFixtures(), "catalogue");

export function readCatalogue() {
  return JSON.parse(readFileSync(join(catalogueRoot, "libraries.json"), "utf8"));
}

export function readLibraryFile(source) {
  return JSON.parse(readFileSync(join(catalogueRoot, "libraries", source), "utf8"));
}

const types = { ".json": "application/json", ".png": "image/png", ".jpg": "image/jpeg", ".excalidrawlib": "application/json" };

export function serveCatalogue(routes = {}) {
  const requests = [];
  const server = createServer((request, response) => {
    const path = decodeURIComponent((request.url ?? "/").split("?")[0]);
    if (request.method !== "OPTIONS") requests.push(path);
    const headers = { "Access-Control-Allow-Origin": "*" };
    if (request.method === "OPTIONS") {
      response.writeHead(204, { ...headers, "Access-Control-Allow-Methods": "GET" });
      response.end();
      return;
    }
    const route = routes[path];
    if (route) {
      setTimeout(() => {
        response.writeHead(route.status ?? 200, { ...headers, "Content-Type": route.type ?? "application/json" });
        response.end(route.body ?? "");
      }, route.delayMs ?? 0);
      return;
    }
    const file = join(catalogueRoot, normalize(path).replace(/^(\.\.[/\\])+/, ""));
    if (!file.startsWith(catalogueRoot) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404, headers);
      response.end("not found");
      return;
    }
    response.writeHead(200, { ...headers, "Content-Type": types[extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  });
  return new Promise((resolveServer) => {
    server.listen(0, "127.0.0.1", () => {
      const base = `http://127.0.0.1:${server.address().port}`;
      resolveServer({
        base,
        catalogueUrl: `${base}/libraries.json`,
        requests,
        close: () => new Promise((r) => server.close(r)),
      });
    });
  });
}
