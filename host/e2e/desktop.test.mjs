// The app as a desktop program: its command line, and a database named for
// one run.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, makeHome, root, until, waitFor } from "./harness.mjs";

const APP = process.env.SKEVO_APP ?? join(root, "build/skevo");
const app = makeHome();
let driver;

before(() => app.startXvfb(160 + (process.pid % 9)));
after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
});

const invoke = (command, args = {}) =>
  driver.executeAsyncScript(
    "const done = arguments[arguments.length - 1]; window.__SKEVO__.invoke(arguments[0], arguments[1]).then(done, (e) => done({ error: String(e) }));",
    command,
    args,
  );

test("--help and --version answer without a display; an unknown option is refused", () => {
  const env = { ...app.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const help = spawnSync(APP, ["--help"], { env, encoding: "utf8" });
  assert.equal(help.status, 0);
  assert.match(help.stdout, /^usage: skevo \[OPTION\.\.\.\] \[FILE\.\.\.\]/);
  assert.match(help.stdout, /--db PATH/);
  const version = spawnSync(APP, ["--version"], { env, encoding: "utf8" });
  assert.equal(version.status, 0);
  assert.match(version.stdout, /^skevo \d+\.\d+\.\d+\n$/);
  const wrong = spawnSync(APP, ["--frobnicate"], { env, encoding: "utf8" });
  assert.equal(wrong.status, 2);
  assert.equal(wrong.stdout, "");
  assert.match(wrong.stderr, /^skevo: unknown option --frobnicate\n/);
});

test("--db PATH uses that database for the run and leaves the setting alone", async () => {
  const other = join(app.home, "elsewhere", "project.db");
  mkdirSync(join(app.home, "elsewhere"), { recursive: true });
  let output;
  ({ driver, output } = await app.startApp(13444 + (process.pid % 1000), ["--db", other]));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 30000);
  const info = await invoke("get_db_info");
  assert.equal(info.current_path, other);
  const made = await invoke("create_canvas", { title: "Only here" });
  assert.ok(made.id, JSON.stringify(made));
  const rows = execFileSync("sqlite3", [other, "SELECT title FROM canvases;"], { encoding: "utf8" });
  assert.equal(rows.trim(), "Only here");
  assert.equal(existsSync(join(app.dataDir, "db_config.json")), false);
  assert.deepEqual(app.cli("list_canvases"), []); // the default database has none of it
  // Log records go to standard error and the log file, never to standard output.
  await waitFor(() => output.text.includes("window opened:"));
  assert.ok(!output.stdout.includes("window opened:"), output.stdout);
});
