// Start-up of the real app on a configured database that does not answer:
// the window opens at once, commands wait for the start-up, which gives up on
// the configured file after about 5 s, warns and uses the default for this
// run, keeping the setting.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { By, makeHome, until, waitFor } from "./harness.mjs";

const app = makeHome();
const children = [];
let driver;

after(async () => {
  await driver?.quit().catch(() => {});
  for (const child of children) child.kill();
  app.stop();
});

test("a configured database that hangs delays start-up about 5 s and falls back with the warning shown", async () => {
  await app.startXvfb(100 + (process.pid % 9));
  const held = join(app.home, "share", "held.db");
  mkdirSync(join(app.home, "share"), { recursive: true });
  assert.equal(spawnSync("sqlite3", [held, "PRAGMA journal_mode=DELETE; CREATE TABLE t(x);"]).status, 0);
  // Another process holds the file under an exclusive lock for the whole test.
  // It waits out the probes below rather than failing to take the lock while
  // one of them reads.
  const holder = spawn("sqlite3", [held], { stdio: ["pipe", "ignore", "ignore"] });
  children.push(holder);
  holder.stdin.write(".timeout 600000\nBEGIN EXCLUSIVE; INSERT INTO t VALUES (1);\n");
  // Held once another reader is turned away by the lock.
  await waitFor(() => /locked/.test(spawnSync("sqlite3", [held, "SELECT count(*) FROM t;"]).stderr.toString()));
  mkdirSync(app.dataDir, { recursive: true });
  writeFileSync(join(app.dataDir, "db_config.json"), JSON.stringify({ local_path: held }));

  const started = Date.now();
  let output;
  ({ driver, output } = await app.startApp(5444 + (process.pid % 1000)));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='No drawings yet']")), 30000);
  const waited = (Date.now() - started) / 1000;
  assert.ok(waited >= 4.5 && waited < 20, `the drawings showed after ${waited.toFixed(1)} s`);
  assert.match(output.text, new RegExp(`warning: configured database at ${held} is unavailable \\(`));
  assert.equal(readFileSync(join(app.dataDir, "db_config.json"), "utf8"), JSON.stringify({ local_path: held }));
  const info = await driver.executeAsyncScript(
    "const done = arguments[arguments.length - 1]; window.__SKEVO__.invoke('get_db_info', {}).then(done, done);",
  );
  assert.equal(info.current_path, join(app.dataDir, "skevo.db"));
  assert.equal(info.local_path, held);
  const banner = await driver.executeScript("return document.querySelector('[data-testid=database-banner]')?.textContent ?? '';");
  assert.ok(banner.includes(`The database ${held} could not be used (`), banner);
});
