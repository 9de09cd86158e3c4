// `skevo-cli list_canvas_summaries` at 3,000 drawings against SQLite's own
// shell printing the same rows as JSON (`sqlite3 -json`, the summaries'
// query on the same file), each a whole process from start to exit, in
// interleaved pairs. The drawings come in through `skevo-cli import_folder`
// (a folder of 3,000 small scene files), as a user's would.
//   node bench/cli_bench.mjs   (after scripts/setup.sh)
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { benchRow } from "./rows.mjs";

const root = resolve(fileURLToPath(new URL("..", import.meta.url)));
const CLI = process.env.SKEVO_CLI ?? join(root, "build/skevo-cli");
const COUNT = Number(process.env.DRAWINGS ?? 3000);
const ROUNDS = Number(process.env.ROUNDS ?? 15);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const home = mkdtempSync(join(tmpdir(), "skevo-cli-bench-"));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config") };
const db = join(home, "data", "com.larkfen.skevo", "skevo.db");
// The summaries' query as the store runs it (store/canvases.hpp).
const QUERY =
  "SELECT id, title, description, created_at, updated_at, pinned, " +
  "EXISTS (SELECT 1 FROM canvas_previews p WHERE p.canvas_id = canvases.id) AS has_preview, folder_id " +
  "FROM canvases WHERE deleted_at IS NULL ORDER BY updated_at DESC";

function timed(command, args) {
  const started = process.hrtime.bigint();
  const run = spawnSync(command, args, { env, encoding: "utf8", maxBuffer: 1 << 28 });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (run.status !== 0) throw new Error(`${command} failed: ${run.stderr}`);
  return { ms, out: run.stdout };
}

try {
  const folder = join(home, "scenes");
  mkdirSync(folder);
  for (let i = 0; i < COUNT; i++) {
    const element = { id: `e${i}`, type: "rectangle", x: i, y: 0, width: 10, height: 10, version: 1, versionNonce: i };
    writeFileSync(join(folder, `Drawing ${String(i).padStart(4, "0")}.excalidraw`), JSON.stringify({ type: "excalidraw", version: 2, elements: [element], appState: {} }));
  }
  const report = JSON.parse(execFileSync(CLI, ["import_folder", JSON.stringify({ path: folder })], { env, encoding: "utf8" }));
  if (report.drawings !== COUNT) throw new Error(`imported ${report.drawings} of ${COUNT}`);

  const cli = [];
  const shell = [];
  for (let round = 0; round < ROUNDS; round++) {
    const pair = [
      () => cli.push(timed(CLI, ["list_canvas_summaries"])),
      () => shell.push(timed("sqlite3", ["-json", "-readonly", db, QUERY])),
    ];
    for (const run of round % 2 ? pair.reverse() : pair) run();
  }
  const rows = (out) => JSON.parse(out).length;
  if (rows(cli[0].out) !== COUNT || rows(shell[0].out) !== COUNT) throw new Error("the two lists differ in length");
  const [c, s] = [median(cli.map((r) => r.ms)), median(shell.map((r) => r.ms))];
  console.log(`list_canvas_summaries at ${COUNT} drawings, medians of ${ROUNDS} interleaved pairs:`);
  console.log(`  skevo-cli ${c.toFixed(1)} ms (${cli[0].out.length} bytes)  sqlite3 -json ${s.toFixed(1)} ms (${shell[0].out.length} bytes)  ${(c / s).toFixed(2)}x`);
  benchRow(`skevo-cli list_canvas_summaries, ${COUNT} drawings, vs sqlite3 -json`, c, s, "ms", "1.2x");
} finally {
  rmSync(home, { recursive: true, force: true });
}
