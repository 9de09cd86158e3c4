// The desktop app syncing on its own with a second device (a data directory
// driven by skevo-cli) through one folder: what the other device changed in
// the open drawing is taken into the editor, the user's new strokes are kept,
// and both devices end with the same drawing.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, makeHome, until, waitFor } from "./harness.mjs";

const app = makeHome();
const other = makeHome();
const folder = mkdtempSync(join(tmpdir(), "skevo-sync-folder-"));
// Bare shapes, as another program might write them; "a200" is not a
// fractional index the editor can place a new shape after.
const rect = (id, x) => ({ id, type: "rectangle", x, y: 0, width: 80, height: 50, version: 1, versionNonce: 1, index: `a${x}` });
let driver;
let id;

before(async () => {
  ({ id } = app.cli("create_canvas", JSON.stringify({ title: "Shared plan" })));
  app.cli("save_canvas", JSON.stringify({ id, elements: [rect("first", 0)], appState: {} }));
  for (const device of [app, other]) {
    device.cli("set_sync_folder", JSON.stringify({ folder }));
    device.cli("sync_now");
  }
  await app.startXvfb(170 + (process.pid % 9));
  ({ driver } = await app.startApp(15444 + (process.pid % 1000)));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 20000);
  await driver.get(`skevo://localhost/canvas/${id}`);
  await driver.wait(until.elementLocated(By.css("canvas.interactive")), 20000);
});

after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
});

const live = (drawing) => drawing.elements.filter((e) => !e.isDeleted);

test("another device's shape reaches the open drawing, a new stroke is kept, and both devices end alike", async () => {
  assert.equal(other.cli("load_canvas", JSON.stringify({ id })).title, "Shared plan");
  other.cli("save_canvas", JSON.stringify({ id, elements: [rect("first", 0), rect("second", 200)], appState: {} }));
  assert.equal(other.cli("sync_now").written, 1);
  // The app takes it in on its own.
  await waitFor(() => app.cli("get_sync_state").devices.some((d) => !d.self && d.applied >= 1));

  await driver.executeScript('document.querySelector("[data-testid=toolbar-rectangle]").click()');
  const canvas = await driver.findElement(By.css("canvas.interactive"));
  await driver.actions().move({ origin: canvas, x: -100, y: -60 }).press().move({ origin: canvas, x: 30, y: 30, duration: 200 }).release().perform();

  const here = await waitFor(() => {
    const drawing = app.cli("load_canvas", JSON.stringify({ id }));
    const types = live(drawing).map((e) => e.type).sort();
    return types.join() === "rectangle,rectangle,rectangle" && drawing;
  });
  const there = await waitFor(() => {
    other.cli("sync_now");
    const drawing = other.cli("load_canvas", JSON.stringify({ id }));
    return live(drawing).length === 3 && drawing;
  });
  const shapes = (drawing) => live(drawing).map((e) => `${e.id}@${e.version}`).sort();
  assert.deepEqual(shapes(there), shapes(here));
  assert.ok(live(here).some((e) => e.id === "second"));
  await driver.findElement(By.css('[data-testid="sync-indicator"]'));
});
