// Every speed figure of the app against its reference, in one table: the
// store at 100, 1,000 and 10,000 drawings (list_bench), the host's commands
// on 10 MB against the bare SQLite statement (store_bench), the browser build
// against the editor package alone (bare_bench), the desktop app's bridge and
// start-up against a fetch and MiniBrowser (native_bench), the desktop app
// opening a drawing against the editor alone in MiniBrowser
// (desktop_open_bench), the workspace at
// 1,000 and 10,000 drawings (workspace_bench), and `skevo-cli`'s list of
// 3,000 drawings against SQLite's own shell (cli_bench). Each of them interleaves
// its figure and its reference; this runs them one after the other and
// prints each row as a ratio with its goal.
//   node bench/speed.mjs        (after scripts/setup.sh and a front-end build)
import { execFileSync } from "node:child_process";
import { appendFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(fileURLToPath(new URL("..", import.meta.url)));
const work = mkdtempSync(join(tmpdir(), "skevo-speed-"));
const rows = join(work, "rows.jsonl");
const env = { ...process.env, SKEVO_BENCH_ROWS: rows };
const run = (command, args, options = {}) =>
  execFileSync(command, args, { cwd: root, env, stdio: ["ignore", "pipe", "inherit"], encoding: "utf8", maxBuffer: 1 << 26, ...options });
const step = (what) => console.error(`-- ${what}`);

try {
  step("building the store benchmarks (optimised)");
  run("cmake", ["-S", ".", "-B", "build-release", "-DCMAKE_BUILD_TYPE=Release", "-DSKEVO_TESTS=OFF"]);
  run("cmake", ["--build", "build-release", "-j", "2", "--target", "store_bench", "list_bench"]);

  step("the store at 100, 1,000 and 10,000 drawings");
  process.stderr.write(run("build-release/list_bench", []));

  step("commands on 10 MB against the bare statement");
  const report = JSON.parse(
    run("build-release/store_bench", ["--benchmark_filter=^(SaveCanvas/10|LoadCanvas|ListCanvases)$", "--benchmark_format=json", "--benchmark_min_time=2"]),
  );
  const names = { "SaveCanvas/10": "save_canvas 10 MB", LoadCanvas: "load_canvas 10 MB", ListCanvases: "list_canvases, 200 drawings (51 MB)" };
  const lines = report.benchmarks.map((b) => JSON.stringify({ row: `${names[b.name]} vs the bare statement`, value: b.command_ms, reference: b.floor_ms, unit: "ms", goal: "1.5x" }));
  appendFileSync(rows, `${lines.join("\n")}\n`);

  // A benchmark that fails leaves its rows out and the others still run.
  const failed = [];
  for (const bench of ["bare_bench.mjs", "native_bench.mjs", "desktop_open_bench.mjs", "workspace_bench.mjs", "cli_bench.mjs"]) {
    step(bench);
    try {
      process.stderr.write(run("node", [join("bench", bench)]));
    } catch (error) {
      process.stderr.write(String(error.stdout ?? ""));
      failed.push(bench);
    }
  }

  const table = readFileSync(rows, "utf8").trim().split("\n").map((line) => JSON.parse(line));
  const width = Math.max(...table.map((r) => r.row.length));
  console.log(`${"".padEnd(width)}  ${"figure".padStart(12)}  ${"reference".padStart(12)}   ratio  goal`);
  for (const r of table) {
    const ratio = r.value / r.reference;
    const met = ratio <= Number.parseFloat(r.goal) ? "met" : "not met";
    const figure = (v) => `${v.toFixed(v < 10 ? 2 : 0)} ${r.unit}`.padStart(12);
    console.log(`${r.row.padEnd(width)}  ${figure(r.value)}  ${figure(r.reference)}  ${ratio.toFixed(2).padStart(5)}x  ≤ ${r.goal} ${met}`);
  }
  for (const bench of failed) console.log(`${bench} failed: its rows are missing (its output is above)`);
  process.exitCode = failed.length ? 1 : 0;
} finally {
  rmSync(work, { recursive: true, force: true });
}
