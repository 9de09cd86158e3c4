// Moving the store through the database settings dialog in the desktop app:
// a new file chosen in the (test-seam) native dialog, the restart, the new
// store's drawings, and back to the default location.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, makeHome, until, waitFor } from "./harness.mjs";

const app = makeHome();
const answers = join(app.home, "dialog-answers.txt");
const appArgs = [`--test-dialog-answers=${answers}`];
let driver;
let port = 9444 + (process.pid % 1000);


async function start() {
  ({ driver } = await app.startApp(port++, appArgs));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 20000);
}

// The dialog scrolls: the element is brought into view first.
async function click(xpath) {
  const element = await driver.wait(until.elementLocated(By.xpath(xpath)), 10000);
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", element);
  await element.click();
}
const button = (label) => click(`//button[.//*[text()='${label}'] or text()='${label}']`);

before(async () => {
  await app.startXvfb(80 + (process.pid % 9));
  app.cli("create_canvas", JSON.stringify({ title: "Kept in the default store" }));
  await start();
});

after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
});

test("move the store to a new file, restart on it, then go back to the default", async () => {
  const teamDb = join(app.home, "team.db");
  // The save dialog answers the new file; the restart question is answered Yes.
  writeFileSync(answers, `${teamDb}\nyes\n`);
  await driver.wait(until.elementLocated(By.xpath("//nav//button[normalize-space()='Settings']")), 20000).click();
  await button("Create new…");
  await waitFor(async () =>
    (await driver.executeScript("return document.querySelector('[data-testid=db-path]')?.textContent")) === teamDb);
  const [before] = app.pids();
  assert.ok(before, "the app runs");
  await button("Save changes");

  // The old process ends after starting the new one, which reads the new configuration.
  const restarted = await waitFor(() => {
    const pids = app.pids();
    return pids.length === 1 && pids[0] !== before ? pids[0] : null;
  });
  assert.equal(JSON.parse(readFileSync(join(app.dataDir, "db_config.json"), "utf8")).local_path, teamDb);
  await driver.quit().catch(() => {});
  process.kill(restarted);
  await waitFor(() => app.pids().length === 0);

  // The new store is the one in use: its drawings, not the default's.
  app.cli("create_canvas", JSON.stringify({ title: "Kept in the team store" }));
  await start();
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Kept in the team store']")), 10000);
  assert.equal((await driver.findElements(By.xpath("//*[text()='Kept in the default store']"))).length, 0);

  // Back to the default: confirm the reset, save, decline the restart.
  writeFileSync(answers, "yes\n\n");
  await driver.wait(until.elementLocated(By.xpath("//nav//button[normalize-space()='Settings']")), 20000).click();
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Custom']")), 10000);
  await button("Reset to default");
  await driver.wait(until.elementLocated(By.xpath("//*[text()='App restart recommended']")), 10000);
  await button("Save changes");
  await waitFor(async () => (await driver.findElements(By.css('[data-testid="db-path"]'))).length === 0);
  assert.equal(app.pids().length, 1, "no restart after No");
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Kept in the default store']")), 10000);
  assert.equal(JSON.parse(readFileSync(join(app.dataDir, "db_config.json"), "utf8")).local_path, null);
});
