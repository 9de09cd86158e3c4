// The desktop's language in the app: started with LANG=de_DE.UTF-8 (a
// locale the machine need not have generated), the window's own words and
// the editor's are German, as "System" in the language setting promises.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By, makeHome, pageRunner, until } from "./harness.mjs";

const app = makeHome();
let driver;

before(async () => {
  for (const name of ["LANGUAGE", "LC_ALL", "LC_MESSAGES"]) delete app.env[name];
  app.env.LANG = "de_DE.UTF-8";
  await app.startXvfb(180 + (process.pid % 9));
  app.cli("create_canvas", JSON.stringify({ title: "Entwurf" }));
  ({ driver } = await app.startApp(7644 + (process.pid % 1000)));
});

after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
});

test("with a German desktop the window and the editor speak German", async () => {
  const run = pageRunner(driver);
  await driver.wait(until.elementLocated(By.xpath("//nav[@aria-label='Seitenleiste']//*[text()='Zeichnungen']")), 30000);
  assert.equal(await driver.executeScript("return document.documentElement.lang"), "de-DE");
  await driver.wait(until.elementLocated(By.xpath("//button[.//*[text()='Neuer Ordner']]")), 10000);

  await (await driver.wait(until.elementLocated(By.xpath("//main//a[normalize-space(.)='Entwurf']")), 10000)).click();
  await driver.wait(until.elementLocated(By.css("[aria-label='Zurück zur Übersicht']")), 30000);
  const tool = await run(`
    for (;;) {
      const title = document.querySelector('[data-testid="toolbar-rectangle"]')?.closest("label")?.getAttribute("title");
      if (title) return title;
      await new Promise((r) => setTimeout(r, 50));
    }`);
  assert.match(tool, /^Rechteck/);
  assert.equal(await driver.findElement(By.css("[data-testid='save-status']")).getText(), "Gespeichert");
});
