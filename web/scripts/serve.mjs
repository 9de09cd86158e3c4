// Serves the production build on 127.0.0.1 with the index-page fall-back the
// routes rely on. `node scripts/serve.mjs [port]` (0 or nothing: any free port).
import { createReadStream, existsSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const dist = resolve(fileURLToPath(new URL("../dist", import.meta.url)));
const types = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".json": "application/json",
  ".svg": "image/svg+xml", ".png": "image/png", ".woff2": "font/woff2", ".wasm": "application/wasm", ".ico": "image/x-icon",
};

function fileFor(root, urlPath) {
  const path = normalize(decodeURIComponent(urlPath.split("?")[0])).replace(/^(\.\.[/\\])+/, "");
  for (const candidate of [path, `${path}.html`, join(path, "index.html")]) {
    const file = join(root, candidate);
    if (file.startsWith(root) && existsSync(file) && statSync(file).isFile()) return file;
  }
  return join(root, "index.html");
}

// `root` is the directory served: the production build unless told otherwise.
export function serve(port = 0, root = dist) {
  return new Promise((resolveServer) => {
    const server = createServer((request, response) => {
      const file = fileFor(root, request.url ?? "/");
      response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
      createReadStream(file).pipe(response);
    });
    server.listen(port, "127.0.0.1", () => resolveServer(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const server = await serve(Number(process.argv[2] ?? 0));
  console.log(`Skevo (browser build) at http://127.0.0.1:${server.address().port}/`);
}
