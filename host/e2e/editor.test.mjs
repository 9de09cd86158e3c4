// The editor inside the desktop app: drawing through WebDriver's pointer,
// exports and import through the native dialogs (answered by the test seam)
// and the file service, and a stroke that survives the window closing.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, makeHome, until, waitFor } from "./harness.mjs";

const app = makeHome();
const answers = join(app.home, "dialog-answers.txt");
let driver;

before(async () => {
  await app.startXvfb(60 + (process.pid % 9));
  ({ driver } = await app.startApp(7444 + (process.pid % 1000), [`--test-dialog-answers=${answers}`]));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 20000);
});

after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
});

async function open(title) {
  const { id } = app.cli("create_canvas", JSON.stringify({ title }));
  await driver.get(`skevo://localhost/canvas/${id}`);
  await driver.wait(until.elementLocated(By.css("canvas.interactive")), 20000);
  return id;
}

async function drawRectangle() {
  await driver.executeScript('document.querySelector("[data-testid=toolbar-rectangle]").click()');
  const canvas = await driver.findElement(By.css("canvas.interactive"));
  await driver
    .actions()
    .move({ origin: canvas, x: -100, y: -60 })
    .press()
    .move({ origin: canvas, x: 30, y: 30, duration: 200 })
    .release()
    .perform();
}

const status = () => driver.findElement(By.css('[data-testid="save-status"]')).getText();

async function menu(entry) {
  await driver.findElement(By.css('[data-testid="main-menu-trigger"]')).click();
  await driver.wait(until.elementLocated(By.xpath(`//*[text()='${entry}']`)), 5000).click();
}

// The host writes a file under a temporary name and renames it, so a file
// that exists is whole.
async function waitForFile(path) {
  await waitFor(() => existsSync(path));
  return readFileSync(path);
}

test("a drawing stored by skevo-cli, opened and left untouched, keeps its time and its place in the list", async () => {
  const { id } = app.cli("create_canvas", JSON.stringify({ title: "Stored headless" }));
  // Far from the origin, and a text without its measured size: the editor
  // measures it once its fonts have loaded.
  const shapes = [
    { id: "far", type: "rectangle", x: 5000, y: 3000, width: 1400, height: 800, version: 1, versionNonce: 1 },
    { id: "words", type: "text", x: 5100, y: 3100, text: "Stored headless, measured by the editor", fontSize: 36, fontFamily: 5, version: 1, versionNonce: 2 },
  ];
  app.cli("save_canvas", JSON.stringify({ id, elements: shapes, appState: {} }));
  const before = app.cli("load_canvas", JSON.stringify({ id }));
  await driver.get(`skevo://localhost/canvas/${id}`);
  await driver.wait(until.elementLocated(By.css("canvas.interactive")), 20000);
  // Fitted to its content: the editor zooms out to show it whole.
  await waitFor(async () => (await driver.findElement(By.css(".reset-zoom-button")).getText()) !== "100%");
  // Its fonts loaded (the text measured) and two frames drawn since.
  await driver.executeAsyncScript(
    "const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));",
  );
  assert.equal(await status(), "Saved");
  await driver.findElement(By.css('[aria-label="Back to workspace"]')).click();
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Stored headless']")), 20000);
  const after = app.cli("load_canvas", JSON.stringify({ id }));
  assert.equal(after.updated_at, before.updated_at);
  assert.deepEqual(after.elements, before.elements);
});

test("the export preview shows a drawing's text, as the export does", async () => {
  const { id } = app.cli("create_canvas", JSON.stringify({ title: "Only words" }));
  const words = {
    id: "w", type: "text", x: 0, y: 0, width: 260, height: 60, text: "Words only", originalText: "Words only", fontSize: 48,
    fontFamily: 5, textAlign: "left", verticalAlign: "top", lineHeight: 1.25, strokeColor: "#1e1e1e", version: 1, versionNonce: 1,
  };
  app.cli("save_canvas", JSON.stringify({ id, elements: [words], appState: {} }));
  await driver.get(`skevo://localhost/canvas/${id}`);
  await driver.wait(until.elementLocated(By.css("canvas.interactive")), 20000);
  await menu("Export as PNG");
  await driver.wait(until.elementLocated(By.css('img[alt="Preview of the exported image"]')), 20000);
  await waitFor(() =>
    driver.executeScript('const img = document.querySelector(\'img[alt="Preview of the exported image"]\'); return img.complete && img.naturalWidth > 0;'),
  );
  // The preview's pixels that are not its white background: the letters.
  const inked = await driver.executeScript(`
    const img = document.querySelector('img[alt="Preview of the exported image"]');
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(img, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && data[i] + data[i + 1] + data[i + 2] < 300) dark++;
    return dark;`);
  assert.ok(inked > 200, `${inked} dark pixels in the preview`);
  await driver.actions().sendKeys("\uE00C").perform(); // Escape closes the dialog
});

test("a drawing is exported through the native dialogs and imported back", async () => {
  const id = await open("Native shapes");
  await drawRectangle();
  await driver.wait(async () => (await status()) === "Saved" && app.cli("load_canvas", JSON.stringify({ id })).elements.length === 1, 8000);

  const scene = join(app.home, "Native shapes.excalidraw");
  const png = join(app.home, "shapes.png");
  const svg = join(app.home, "shapes.svg");
  const carrying = join(app.home, "carrying.png");
  writeFileSync(answers, `${scene}\n${png}\n${svg}\n${carrying}\n${carrying}\n`);
  await menu("Export file (.excalidraw)");
  const text = (await waitForFile(scene)).toString();
  assert.ok(text.startsWith('{\n  "type": "excalidraw",\n  "version": 2,'));
  assert.equal(JSON.parse(text).elements.length, 1);
  // Images through the export dialog, once its preview shows.
  const exportImage = async (entry, embed = false) => {
    await menu(entry);
    const preview = await driver.wait(until.elementLocated(By.css('img[alt="Preview of the exported image"]')), 20000);
    if (embed) await driver.executeScript('[...document.querySelectorAll("label")].find((l) => l.textContent === "Embed scene").click()');
    await driver.findElement(By.xpath("//button[.//text()='Export PNG' or .//text()='Export SVG']")).click();
    await driver.wait(until.stalenessOf(preview), 20000); // the dialog closes once the file is written
  };
  await exportImage("Export as PNG");
  assert.deepEqual([...(await waitForFile(png)).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
  await exportImage("Export as SVG");
  assert.match((await waitForFile(svg)).toString(), /^<svg/);
  // A PNG carrying its scene opens again as a drawing (read as bytes from where the dialog pointed).
  await exportImage("Export as PNG", true);
  await waitForFile(carrying);
  await menu("Import as new drawing");
  await driver.wait(async () => app.cli("list_canvases").some((c) => c.title === "carrying" && c.elements.length === 1), 20000);

  const copy = await open("Native copy");
  writeFileSync(answers, `${scene}\n`);
  await menu("Import file (.excalidraw)");
  await driver.wait(() => app.cli("load_canvas", JSON.stringify({ id: copy })).elements.length === 1, 8000);
  assert.equal(
    app.cli("load_canvas", JSON.stringify({ id: copy })).elements[0].id,
    JSON.parse(text).elements[0].id,
  );
});

test("a stroke made just before the window closes is in the database after the process ends", async () => {
  const id = await open("Last stroke");
  await drawRectangle();
  const pid = Number(execFileSync("pgrep", ["-n", "-f", "build/skevo --automation"], { encoding: "utf8" }).trim());
  process.kill(pid, "SIGTERM"); // as the window manager's close asks, within 300 ms of the stroke
  await waitFor(() => !existsSync(`/proc/${pid}`));
  const saved = app.cli("load_canvas", JSON.stringify({ id }));
  assert.equal(saved.elements.filter((e) => e.type === "rectangle").length, 1);
});
