// The database's place under faults, in the real app: a file that cannot be
// opened is left as it is and the window says why and offers another; a
// configured file whose folder is missing is neither made nor forgotten.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { makeHome, mkdirSync, pageRunner, waitFor } from "./harness.mjs";

const app = makeHome();
const answers = join(app.home, "dialog-answers.txt");
let driver;
let port = 10444 + (process.pid % 1000);

before(() => app.startXvfb(150 + (process.pid % 9)));

after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
});

async function start() {
  await driver?.quit().catch(() => {});
  ({ driver } = await app.startApp(port++, [`--test-dialog-answers=${answers}`]));
  return pageRunner(driver);
}

const text = (run) => run("return document.body.innerText;");

test("a damaged database is left as it is; the window says why and a new file can be made", async () => {
  mkdirSync(app.dataDir, { recursive: true });
  const damaged = Buffer.concat([Buffer.from("SQLite format 3\0"), Buffer.alloc(4000, 0x7f)]);
  const file = join(app.dataDir, "skevo.db");
  writeFileSync(file, damaged);

  const run = await start();
  const shown = await waitFor(() => run("return document.querySelector('[data-testid=database-problem]')?.textContent;"));
  assert.match(shown, new RegExp(`^Skevo cannot open its database ${file}: could not initialize schema: `));
  assert.ok((await text(run)).includes("Open another file…"));
  assert.deepEqual(readFileSync(file), damaged);

  const fresh = join(app.home, "fresh.db");
  writeFileSync(answers, `${fresh}\n`);
  await run("[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Make a new one')).click(); return true;");
  await waitFor(async () => (await text(run)).includes("No drawings yet"));
  assert.equal(JSON.parse(readFileSync(join(app.dataDir, "db_config.json"), "utf8")).local_path, fresh);
  assert.deepEqual(readFileSync(file), damaged);
});

test("a configured database in a missing folder is not made, and the window says so until it is back", async () => {
  const missing = join(app.home, "media", "usb", "drawings.db");
  const setting = JSON.stringify({ local_path: missing });
  writeFileSync(join(app.dataDir, "db_config.json"), setting);
  writeFileSync(join(app.dataDir, "skevo.db"), ""); // an empty file: a new default database

  let run = await start();
  const banner = await waitFor(() => run("return document.querySelector('[data-testid=database-banner]')?.textContent;"));
  assert.ok(banner.includes(`The database ${missing} could not be used (its folder ${join(app.home, "media", "usb")} does not exist)`), banner);
  assert.equal(existsSync(join(app.home, "media")), false);
  assert.equal(readFileSync(join(app.dataDir, "db_config.json"), "utf8"), setting);

  mkdirSync(join(app.home, "media", "usb"), { recursive: true });
  run = await start();
  await waitFor(async () => (await text(run)).includes("No drawings yet"));
  assert.equal(await run("return document.querySelector('[data-testid=database-banner]') === null;"), true);
  assert.ok(existsSync(missing));
});
