// Pictures and the last edit in the desktop app: a dropped picture is there
// after the app is closed and started again, and closing right after an edit
// of a 10 MB drawing waits until the edit is stored.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { dropRedPicture, RED_PIXELS } from "../../web/e2e/pictures.mjs";
import { By, makeHome, pageRunner, until, waitFor } from "./harness.mjs";

const app = makeHome();
let driver;
let port = 11444 + (process.pid % 1000);

async function start() {
  ({ driver } = await app.startApp(port++));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 60000);
}

// Ends the app as the window manager's close does, and waits for it to go.
async function closeApp() {
  const [pid] = app.pids();
  process.kill(pid, "SIGTERM");
  await waitFor(() => !existsSync(`/proc/${pid}`), 120000);
  await driver.quit().catch(() => {});
  driver = null;
}

async function open(id) {
  await driver.get(`skevo://localhost/canvas/${id}`);
  await driver.wait(until.elementLocated(By.css("canvas.interactive")), 60000);
}

const status = () => driver.findElement(By.css('[data-testid="save-status"]')).getText();

before(async () => {
  await app.startXvfb(130 + (process.pid % 9));
  await start();
});

after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
});

test("a dropped picture is there after the app is closed and started again", async () => {
  const { id } = app.cli("create_canvas", JSON.stringify({ title: "Picture" }));
  await open(id);
  const run = pageRunner(driver);
  await run(dropRedPicture(300, 200));
  await waitFor(async () => (await status()) === "Saved" && app.cli("load_canvas", JSON.stringify({ id })).elements.some((e) => e.type === "image"), 60000);
  const image = app.cli("load_canvas", JSON.stringify({ id })).elements.find((e) => e.type === "image");
  const [file] = app.cli("load_files", JSON.stringify({ ids: [image.fileId] }));
  assert.equal(file.mimeType, "image/png");
  assert.match(file.dataURL, /^data:image\/png;base64,/);

  await closeApp();
  await start();
  await open(id);
  await waitFor(async () => (await pageRunner(driver)(RED_PIXELS)) > 1000, 60000);
});

test("closing right after an edit of a 10 MB drawing waits until the edit is stored", async () => {
  const run = pageRunner(driver);
  // About 10 MB: 2,000 shapes that each carry 5 KB of data of their own.
  const id = await run(`
    const { id } = await window.__SKEVO__.invoke("create_canvas", { title: "Large" });
    const elements = Array.from({ length: 2000 }, (_, i) => ({
      id: "big-" + i, type: "ellipse", x: (i % 50) * 30, y: Math.floor(i / 50) * 30, width: 20, height: 20,
      angle: 0, strokeColor: "#1e1e1e", backgroundColor: "transparent", fillStyle: "solid", strokeWidth: 1,
      strokeStyle: "solid", roughness: 1, opacity: 100, groupIds: [], frameId: null, roundness: null, seed: i + 1,
      version: 1, versionNonce: i + 1, isDeleted: false, boundElements: null, updated: 1, link: null, locked: false,
      customData: { note: "x".repeat(5000) },
    }));
    await window.__SKEVO__.invoke("save_canvas", { id, elements, appState: {} });
    return id;`);
  await open(id);
  await waitFor(async () => (await status()) === "Saved", 60000);
  await driver.executeScript('document.querySelector("[data-testid=toolbar-rectangle]").click()');
  const canvas = await driver.findElement(By.css("canvas.interactive"));
  await driver.actions().move({ origin: canvas, x: -100, y: -60 }).press().move({ origin: canvas, x: 30, y: 30, duration: 200 }).release().perform();
  // Closed while the autosave of the edit is on its way (the page is still
  // writing 10 MB for the bridge): the close must wait for it.
  await run(`
    const status = () => document.querySelector('[data-testid="save-status"]').textContent;
    if (status() === "Saving…") return true;
    await new Promise((resolve) => {
      const watch = new MutationObserver(() => status() === "Saving…" && (watch.disconnect(), resolve()));
      watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    return true;`);
  await closeApp();

  const db = join(app.dataDir, "skevo.db");
  const count = (type) =>
    execFileSync("sqlite3", [db, `SELECT count(*) FROM canvases, json_each(canvases.elements) WHERE canvases.id = '${id}' AND json_extract(value, '$.type') = '${type}';`], { encoding: "utf8" }).trim();
  assert.equal(count("ellipse"), "2000");
  assert.equal(count("rectangle"), "1");
});
