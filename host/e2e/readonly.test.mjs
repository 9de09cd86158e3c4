// A database that can only be read, in the real app: the drawings show in
// the editor's view mode, nothing offers to write, and the file and its
// folder stay byte for byte as they were.
//
// The tests run as root, whom file modes do not stop; the app is started
// without the capabilities that let root past them, so a read-only file is
// read-only to it as to anyone.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { makeHome, mkdirSync, pageRunner, root, waitFor } from "./harness.mjs";

const app = makeHome();
const DROP = ["--bounding-set=-dac_override,-dac_read_search,-fowner", "--"];
let driver;

before(() => app.startXvfb(160 + (process.pid % 9)));

after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
});

// Whether a process without those capabilities is refused a write here.
function modesHold(folder) {
  try {
    execFileSync("setpriv", [...DROP, "touch", join(folder, "probe")], { stdio: "ignore" });
    return false;
  } catch {
    return true;
  }
}

test("a database that can only be read opens read-only and is left untouched", async (t) => {
  const folder = join(app.home, "shared");
  mkdirSync(folder);
  const file = join(folder, "drawings.db");
  // Made in the default place by skevo-cli, then moved where it is only read.
  const { id } = app.cli("create_canvas", JSON.stringify({ title: "Only to look at" }));
  const rect = { id: "r1", type: "rectangle", x: 10, y: 10, width: 200, height: 120, version: 1, versionNonce: 1, isDeleted: false };
  app.cli("save_canvas", JSON.stringify({ id, elements: [rect], appState: {} }));
  assert.deepEqual(readdirSync(app.dataDir).filter((name) => name.startsWith("skevo.db")), ["skevo.db"]);
  renameSync(join(app.dataDir, "skevo.db"), file);
  chmodSync(file, 0o444);
  chmodSync(folder, 0o555);
  if (!modesHold(folder)) {
    t.skip("this machine does not let a process give up the capabilities that pass file modes");
    return;
  }
  const before = readFileSync(file);
  const launcher = join(app.home, "skevo");
  writeFileSync(launcher, `#!/bin/sh\nexec setpriv ${DROP.join(" ")} ${join(root, "build/skevo")} "$@"\n`, { mode: 0o755 });

  ({ driver } = await app.startApp(11444 + (process.pid % 1000), ["--db", file], launcher));
  const run = pageRunner(driver);
  const banner = await waitFor(() => run("return document.querySelector('[data-testid=database-banner]')?.textContent;"));
  assert.ok(banner.includes(`the database ${file} can only be read`), banner);
  await waitFor(() => run("return document.querySelector('[data-testid=drawing-card]')?.textContent.includes('Only to look at');"));
  const newDrawing = await run("return [...document.querySelectorAll('button')].filter((b) => b.textContent === 'New drawing').map((b) => b.disabled);");
  assert.deepEqual(newDrawing, [true]);

  await run("document.querySelector('[data-testid=drawing-card] a').click(); return true;");
  await waitFor(() => run("return document.querySelector('canvas.interactive') !== null;"));
  await waitFor(async () => (await run("return document.querySelector('[data-testid=save-status]')?.textContent;")) === "Read-only");
  // The view mode: no tools; and nothing tried to write, so nothing failed.
  assert.equal(await run("return document.querySelector('[data-testid=toolbar-rectangle]') === null;"), true);
  const alerts = await run("return [...document.querySelectorAll('[role=alert]')].map((n) => n.textContent);");
  assert.deepEqual(alerts.filter((text) => !text.startsWith("Read-only database")), []);
  assert.equal(await run("return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Retry');"), false);

  await driver.quit().catch(() => {});
  driver = null;
  await waitFor(() => app.pids().length === 0);
  assert.deepEqual(readFileSync(file), before);
  assert.deepEqual(readdirSync(folder), ["drawings.db"]);
});
