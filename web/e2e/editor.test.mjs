// The editor in browser mode: drawing, autosave, rename, export and import,
// against the real component in Chromium, with no request to another host.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { itemAction, newDrawing, seriousViolations, startApp, storedDrawing, waitForStored } from "./browser.mjs";
import { dropRedPicture, redPixels } from "./pictures.mjs";

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.close();
});

async function openNew(page, name) {
  await page.goto(`${app.origin}/`);
  const id = await newDrawing(page, name);
  await page.locator("canvas.interactive").waitFor();
  return id;
}

async function drawRectangle(page, x = 300, y = 250) {
  // The tool must really be chosen before the stroke (the editor may still be starting).
  await page.locator('label:has([data-testid="toolbar-rectangle"])').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="toolbar-rectangle"]')?.checked);
  const box = await page.locator("canvas.interactive").boundingBox();
  await page.mouse.move(box.x + x, box.y + y);
  await page.mouse.down();
  await page.mouse.move(box.x + x + 130, box.y + y + 90, { steps: 6 });
  await page.mouse.up();
}

// The status text exactly ("Saved" is also inside "Unsaved").
const status = (page, text, timeout = 6000) =>
  page.waitForFunction((t) => document.querySelector('[data-testid="save-status"]')?.textContent === t, text, { timeout });

const stored = storedDrawing;

test("a drawn rectangle shows Unsaved, then Saved, and is there after a reload", async () => {
  const page = await app.newPage();
  const id = await openNew(page, "Shapes");
  await drawRectangle(page);
  await status(page, "Unsaved");
  await status(page, "Saved");
  const saved = await stored(page, id);
  assert.equal(saved.elements.filter((e) => e.type === "rectangle" && !e.isDeleted).length, 1);
  assert.deepEqual(Object.keys(saved.appState).sort(), ["gridModeEnabled", "gridSize", "viewBackgroundColor", "viewModeEnabled", "zenModeEnabled"]);

  await page.reload();
  await page.locator("canvas.interactive").waitFor();
  await status(page, "Saved");
  const count = await page.evaluate(() => document.querySelectorAll("canvas").length);
  assert.ok(count >= 1);
  assert.equal((await stored(page, id)).elements.length, 1);
  assert.deepEqual(app.foreign, []);

  // The chosen tool is marked in the app theme's accent, not the editor's violet.
  const [marked, accent] = await page.evaluate(() => {
    const probe = document.createElement("div");
    probe.style.background = "var(--color-accent-muted)";
    document.body.append(probe);
    const accent = getComputedStyle(probe).backgroundColor;
    probe.remove();
    const checked = document.querySelector(".ToolIcon_type_radio:checked + .ToolIcon__icon");
    return [getComputedStyle(checked).backgroundColor, accent];
  });
  assert.equal(marked, accent);
  assert.notEqual(marked, "rgb(224, 223, 255)");
});

test("a stroke made just before leaving the page is saved", async () => {
  const page = await app.newPage();
  const id = await openNew(page, "Quick");
  const lastSave = () => page.evaluate(() => performance.getEntriesByName("skevo:save")[0]?.startTime ?? -1);
  // The page is left the moment the stroke shows "Unsaved": the status is
  // read and Back pressed in one task, so no autosave comes between. On a
  // busy machine the autosave may win (a save ends before "Unsaved" is
  // seen); that stroke is then saved on its own and another is tried.
  let strokes = 0;
  for (;;) {
    const before = await lastSave();
    await drawRectangle(page, 300 + strokes * 150, 250);
    strokes++;
    const outcome = await page.waitForFunction((before) => {
      const text = document.querySelector('[data-testid="save-status"]')?.textContent;
      if (text === "Unsaved") {
        document.querySelector('button[aria-label="Back to workspace"]').click();
        return "left";
      }
      const saved = performance.getEntriesByName("skevo:save")[0]?.startTime ?? -1;
      return saved !== before && text === "Saved" ? "saved" : null;
    }, before, { polling: "raf" });
    if ((await outcome.jsonValue()) === "left") break;
    assert.ok(strokes < 5, "every stroke was saved before the page could be left");
  }
  await page.waitForURL(`${app.origin}/`);
  // The write happens as the editor page goes away, just after the address changes.
  await waitForStored(page, id, (c) => c.elements.filter((e) => e.type === "rectangle").length === strokes);
  const saved = await stored(page, id);
  assert.equal(saved.elements.filter((e) => e.type === "rectangle").length, strokes);
});

test("a drawing the editor cannot read is shown as such, with its reason, and nothing of it is written", async () => {
  const page = await app.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${app.origin}/`);
  // Stored the way an earlier release kept drawings (the first start moves
  // them as they are): an elbow arrow whose fixed segment does not fit its
  // points, which the editor's restore fails on.
  const now = new Date().toISOString();
  const segment = { start: [0, 0], end: [0, 10], index: 3 };
  const odd = { id: "odd", type: "arrow", x: 0, y: 0, width: 10, height: 10, points: [[0, 0], [10, 10]], elbowed: true, fixedSegments: [segment], version: 1 };
  await page.evaluate(
    (drawings) => localStorage.setItem("skevo_canvases", JSON.stringify(drawings)),
    [{ id: "c_odd", title: "Odd", createdAt: now, updatedAt: now, elements: [odd], appState: {} }],
  );
  await page.goto(`${app.origin}/`);
  await page.waitForFunction(() => localStorage.getItem("skevo_canvases") === null);

  await page.goto(`${app.origin}/canvas/c_odd`);
  await page.getByText("This drawing could not be opened").waitFor();
  assert.match(await page.getByTestId("unopenable-reason").textContent(), /Cannot read properties of undefined/);
  await page.getByRole("button", { name: "Export file" }).waitFor();
  assert.equal(await page.locator("canvas.interactive").count(), 0);
  // The rest of the page is there, and what is stored is as it was.
  await page.getByRole("navigation", { name: "Sidebar" }).getByText("Odd").waitFor();
  const kept = await storedDrawing(page, "c_odd");
  assert.equal(kept.updatedAt, now);
  assert.deepEqual(kept.elements, [odd]);
  assert.ok(errors.every((message) => /Cannot read properties of undefined/.test(message)), errors.join("; "));
  await page.close();
});

test("a drawing made elsewhere opens fitted to its content; opening it writes nothing, and the view left is kept", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  // Bare shapes far from the origin, with no view and no fractional indices,
  // as another program or an earlier release leaves them.
  const scene = JSON.stringify({
    type: "excalidraw",
    version: 2,
    elements: [
      { id: "far1", type: "rectangle", x: 6000, y: 4000, width: 1500, height: 900, version: 1, versionNonce: 1 },
      { id: "far2", type: "ellipse", x: 8000, y: 5200, width: 600, height: 400, version: 1, versionNonce: 2 },
    ],
    appState: {},
  });
  await page.getByTestId("import-files").setInputFiles({ name: "Far away.excalidraw", mimeType: "", buffer: Buffer.from(scene) });
  await page.waitForURL(/\/canvas\/c_/);
  const id = page.url().split("/canvas/")[1];
  await page.locator("canvas.interactive").waitFor();
  const zoom = () => page.locator(".reset-zoom-button").textContent();
  await page.waitForFunction(() => document.querySelector(".reset-zoom-button")?.textContent !== "100%");
  assert.ok(parseInt(await zoom(), 10) < 100);
  assert.equal(await page.locator(".scroll-back-to-content").count(), 0);
  const before = (await stored(page, id)).updatedAt;
  assert.ok(before);
  assert.equal(await page.locator('[data-testid="save-status"]').textContent(), "Saved");

  // Left and opened again: nothing was written, and the view is where it was left.
  const left = await zoom();
  await page.getByRole("button", { name: "Back to workspace" }).click();
  await page.getByTestId("drawing-card").filter({ hasText: "Far away" }).waitFor();
  assert.equal((await stored(page, id)).updatedAt, before);
  await page.goto(`${app.origin}/canvas/${id}`);
  await page.locator("canvas.interactive").waitFor();
  await page.waitForFunction((z) => document.querySelector(".reset-zoom-button")?.textContent === z, left);
  assert.equal(await page.locator('[data-testid="save-status"]').textContent(), "Saved");
});

test("a text stored without a size is kept, sized, when its drawing is imported and opened", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  // As some programs and hand-written scenes leave a text: no width, height or originalText.
  const scene = JSON.stringify({
    type: "excalidraw",
    version: 2,
    elements: [{ id: "bare-text", type: "text", x: 10, y: 10, text: "Hello there", fontSize: 20, version: 1, versionNonce: 1 }],
    appState: {},
  });
  await page.getByTestId("import-files").setInputFiles({ name: "Bare text.excalidraw", mimeType: "", buffer: Buffer.from(scene) });
  await page.waitForURL(/\/canvas\/c_/);
  const id = page.url().split("/canvas/")[1];
  const text = (await waitForStored(page, id, (c) => c.elements.some((e) => e.id === "bare-text"))).elements[0];
  assert.ok(text.width > 0 && text.height > 0, JSON.stringify(text));
  assert.equal(text.text, "Hello there");
});

test("the title is renamed in the header; Escape restores it", async () => {
  const page = await app.newPage();
  const id = await openNew(page, "Before");
  await page.getByRole("button", { name: "Before", exact: true }).click();
  await page.getByLabel("Drawing title").fill("Ignored");
  await page.getByLabel("Drawing title").press("Escape");
  await page.getByRole("button", { name: "Before", exact: true }).click();
  assert.equal(await page.getByLabel("Drawing title").inputValue(), "Before");
  await page.getByLabel("Drawing title").fill("  After  ");
  await page.getByLabel("Drawing title").press("Enter");
  await page.getByRole("button", { name: "After", exact: true }).waitFor();
  assert.equal((await stored(page, id)).title, "After");
  await page.getByRole("navigation", { name: "Sidebar" }).getByText("After").waitFor();
});

test("exports scene file, PNG and SVG, and imports the scene file back", async () => {
  const page = await app.newPage();
  const id = await openNew(page, "Plan");
  await drawRectangle(page);
  await status(page, "Saved");

  const exportVia = async (entry) => {
    await page.getByTestId("main-menu-trigger").click();
    const [download] = await Promise.all([page.waitForEvent("download"), page.getByText(entry, { exact: true }).click()]);
    return { name: download.suggestedFilename(), path: await download.path() };
  };
  const scene = await exportVia("Export file (.excalidraw)");
  assert.equal(scene.name, "Plan.excalidraw");
  const text = readFileSync(scene.path, "utf8");
  assert.ok(text.startsWith('{\n  "type": "excalidraw",\n  "version": 2,'));
  const parsed = JSON.parse(text);
  assert.equal(parsed.elements.length, 1);

  // Images go through the export dialog: its preview, then its choices.
  const dialog = page.getByRole("dialog", { name: "Export image" });
  const exportImage = async (entry, choose = async () => {}) => {
    await page.getByTestId("main-menu-trigger").click();
    await page.getByText(entry, { exact: true }).click();
    await dialog.getByRole("img", { name: "Preview of the exported image" }).waitFor();
    assert.deepEqual(await seriousViolations(page), []);
    await choose();
    const [download] = await Promise.all([page.waitForEvent("download"), dialog.getByRole("button", { name: /^Export (PNG|SVG)$/ }).click()]);
    await dialog.waitFor({ state: "hidden" });
    return { name: download.suggestedFilename(), path: await download.path() };
  };
  const pngSize = (bytes) => [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
  const png = await exportImage("Export as PNG");
  assert.equal(png.name, "Plan.png");
  const bytes = readFileSync(png.path);
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.ok(bytes.length > 500);

  // 2x with the scene inside: twice the size, and it opens again as a drawing.
  const embedded = await exportImage("Export as PNG", async () => {
    await dialog.getByText("2×").click();
    // The switch's own input is drawn over by its track.
    await dialog.getByRole("switch", { name: "Embed scene" }).check({ force: true });
    await dialog.getByText("The drawing travels inside the image").waitFor();
  });
  const [width, height] = pngSize(bytes);
  assert.deepEqual(pngSize(readFileSync(embedded.path)), [width * 2, height * 2]);

  const svg = await exportImage("Export as SVG");
  assert.equal(svg.name, "Plan.svg");
  assert.match(readFileSync(svg.path, "utf8"), /^<svg[^>]*xmlns="http:\/\/www.w3.org\/2000\/svg"/);

  // The PNG that carries its scene imports as a new drawing; one without does not.
  await page.getByTestId("main-menu-trigger").click();
  const [picker] = await Promise.all([page.waitForEvent("filechooser"), page.getByText("Import as new drawing", { exact: true }).click()]);
  await picker.setFiles({ name: "Plan.png", mimeType: "image/png", buffer: readFileSync(embedded.path) });
  await page.waitForURL((url) => url.pathname.startsWith("/canvas/") && !url.pathname.endsWith(id));
  const reopened = await stored(page, new URL(page.url()).pathname.split("/").pop());
  assert.equal(reopened.title, "Plan");
  assert.deepEqual(reopened.elements.map((e) => e.type), ["rectangle"]);
  await page.getByTestId("main-menu-trigger").click();
  const [plain] = await Promise.all([page.waitForEvent("filechooser"), page.getByText("Import as new drawing", { exact: true }).click()]);
  await plain.setFiles({ name: "Flat.png", mimeType: "image/png", buffer: bytes });
  await page.getByRole("alert").filter({ hasText: "This image carries no drawing" }).waitFor();
  await page.goto(`${app.origin}/canvas/${id}`);
  await page.locator("canvas.interactive").waitFor();

  // Import into a fresh drawing: the same elements come back and are saved.
  const other = await openNew(page, "Copy");
  await page.getByTestId("main-menu-trigger").click();
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByText("Import file (.excalidraw)", { exact: true }).click()]);
  await chooser.setFiles(scene.path);
  await waitForStored(page, other, (c) => c.elements.length === 1);
  const imported = await stored(page, other);
  assert.equal(imported.elements[0].id, parsed.elements[0].id);
  assert.equal((await stored(page, id)).elements.length, 1);
  assert.deepEqual(app.foreign, []);
});

test("an import can be undone, versions are saved and restored, and an import as a new drawing leaves the open one", async () => {
  const page = await app.newPage();
  const id = await openNew(page, "Careful");
  await drawRectangle(page);
  await status(page, "Saved");
  const liveRectangles = async () => (await stored(page, id)).elements.filter((e) => e.type === "rectangle" && !e.isDeleted).length;
  const storedIds = async (canvas) => (await stored(page, canvas)).elements.filter((e) => !e.isDeleted).map((e) => e.id);

  const file = join(mkdtempSync(join(tmpdir(), "skevo-import-")), "Circle.excalidraw");
  const ellipse = { id: "imported-ellipse", type: "ellipse", x: 40, y: 40, width: 80, height: 60, version: 1, versionNonce: 7 };
  writeFileSync(file, JSON.stringify({ type: "excalidraw", version: 2, elements: [ellipse], appState: {} }));
  const importVia = async (entry) => {
    await page.getByTestId("main-menu-trigger").click();
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByText(entry, { exact: true }).click()]);
    await chooser.setFiles(file);
  };

  await importVia("Import file (.excalidraw)");
  const replaced = page.getByRole("status").filter({ hasText: "Drawing replaced by the imported file" });
  await replaced.waitFor();
  await waitForStored(page, id, (c) => c.elements.some((e) => e.id === "imported-ellipse"));
  await replaced.getByRole("button", { name: "Undo" }).click();
  await waitForStored(page, id, (c) => !c.elements.some((e) => e.id === "imported-ellipse"));
  assert.equal(await liveRectangles(), 1);
  await status(page, "Saved");

  // A named version, a change, and back to the version.
  await page.getByRole("button", { name: "History" }).click();
  const history = page.getByRole("dialog", { name: "History" });
  await history.getByLabel("Version name (optional)").fill("Checkpoint");
  await history.getByRole("button", { name: "Save version" }).click();
  const checkpoint = history.getByTestId("version").filter({ hasText: "Checkpoint" });
  await checkpoint.getByText("now", { exact: true }).waitFor();
  await checkpoint.locator("img").waitFor(); // its picture
  assert.deepEqual(await seriousViolations(page), []);
  await page.keyboard.press("Escape");
  await history.waitFor({ state: "hidden" });
  await drawRectangle(page, 500, 120);
  await status(page, "Saved");
  assert.equal(await liveRectangles(), 2);
  await page.getByRole("button", { name: "History" }).click();
  // Chosen, a version shows as it was before anything is restored.
  await checkpoint.click();
  const shown = page.getByRole("dialog", { name: "Checkpoint" });
  await shown.getByTestId("version-view").locator("img").waitFor();
  assert.equal(await liveRectangles(), 2);
  await shown.getByRole("button", { name: "Restore this version" }).click();
  await shown.waitFor({ state: "detached" });
  await history.getByTestId("version").filter({ hasText: "Before an earlier version was restored" }).getByText("1 shape added", { exact: true }).waitFor();
  assert.equal(await liveRectangles(), 1);
  await page.keyboard.press("Escape");

  // As a new drawing: the open one keeps its content.
  await importVia("Import as new drawing");
  await page.waitForURL((url) => url.pathname.startsWith("/canvas/") && !url.pathname.endsWith(id));
  const copy = new URL(page.url()).pathname.split("/").pop();
  assert.deepEqual(await storedIds(copy), ["imported-ellipse"]);
  assert.equal((await stored(page, copy)).title, "Circle");
  assert.equal(await liveRectangles(), 1);
  assert.deepEqual(app.foreign, []);
});

test("previews show for a drawing just drawn and for one stored before previews existed", async () => {
  const page = await app.newPage();
  const id = await openNew(page, "Sketched");
  await drawRectangle(page);
  await status(page, "Saved");
  // One stored without a preview, as an earlier release left it (in local
  // storage, from where the next start moves it).
  await page.evaluate(() => {
    const list = [];
    const now = new Date().toISOString();
    const element = { id: "old-rect", type: "rectangle", x: 0, y: 0, width: 200, height: 120, angle: 0, strokeColor: "#1e1e1e",
      backgroundColor: "#a5d8ff", fillStyle: "solid", strokeWidth: 2, strokeStyle: "solid", roughness: 1, opacity: 100,
      groupIds: [], frameId: null, roundness: null, seed: 1, version: 1, versionNonce: 1, isDeleted: false,
      boundElements: null, updated: 1, link: null, locked: false };
    list.push({ id: "c_old", title: "From before", createdAt: now, updatedAt: now, elements: [element], appState: {} });
    localStorage.setItem("skevo_canvases", JSON.stringify(list));
  });
  await page.goto(`${app.origin}/`);
  for (const title of ["Sketched", "From before"]) {
    const image = page.getByTestId("drawing-card").filter({ hasText: title }).getByTestId("preview").locator("img");
    await image.waitFor({ timeout: 60000 });
    const src = await image.getAttribute("src");
    assert.match(src, /^data:image\/jpeg;base64,/);
    assert.ok(src.length < 16 * 1024, `a preview of a few KB, not ${src.length} bytes`);
  }
  // Stored: the next visit loads them instead of drawing them again.
  const stored = await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open("skevo-previews");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const keys = open.result.transaction("previews").objectStore("previews").getAllKeys();
          keys.onsuccess = () => resolve(keys.result);
        };
      }),
  );
  assert.deepEqual([...stored].sort(), ["c_old", id].sort());
  assert.deepEqual(app.foreign, []);
});

test("text in every font family the editor offers, and its exports, load nothing from another host", async () => {
  const page = await app.newPage();
  const fontRequests = [];
  page.on("request", (request) => request.url().includes("/fonts/") && fontRequests.push(request.url()));
  await openNew(page, "Fonts");
  // The editor has settled once it has written its library back.
  await page.waitForFunction(() => localStorage.getItem("skevo_user_library") !== null);
  await page.locator('label:has([data-testid="toolbar-text"])').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="toolbar-text"]')?.checked);
  const box = await page.locator("canvas.interactive").boundingBox();
  // Clear of the properties panel that the text tool opens on the left.
  await page.mouse.click(box.x + 600, box.y + 350);
  await page.locator("textarea.excalidraw-wysiwyg").waitFor();
  await page.keyboard.type("Hello, fonts");
  await page.keyboard.press("Escape");

  // The text stays selected: give it each family in turn.
  for (const family of ["font-family-hand-drawn", "font-family-normal", "font-family-code"]) {
    await page.locator(`[data-testid="${family}"]`).click();
  }
  await page.locator('[data-testid="font-family-show-fonts"]').click();
  await page.locator('.dropdown-menu-group .dropdown-menu-item').first().waitFor();
  const names = await page.locator('.dropdown-menu-group .dropdown-menu-item').allTextContents();
  assert.ok(names.length >= 4, `the font list offers ${names.join(", ")}`);
  for (let i = 0; i < names.length; i++) {
    if (i > 0) {
      await page.locator('[data-testid="font-family-show-fonts"]').click();
      await page.locator('.dropdown-menu-group .dropdown-menu-item').first().waitFor();
    }
    await page.locator('.dropdown-menu-group .dropdown-menu-item').nth(i).click();
  }
  // Several counted changes in a row can take two autosave rounds.
  await status(page, "Saved", 15000);

  for (const entry of ["Export as PNG", "Export as SVG"]) {
    await page.getByTestId("main-menu-trigger").click();
    await page.getByText(entry, { exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Export image" });
    await dialog.getByRole("img", { name: "Preview of the exported image" }).waitFor();
    await Promise.all([page.waitForEvent("download"), dialog.getByRole("button", { name: /^Export (PNG|SVG)$/ }).click()]);
  }
  assert.ok(fontRequests.length > 0, "the editor's fonts came from the app's own origin");
  assert.ok(fontRequests.every((url) => url.startsWith(app.origin)));
  assert.deepEqual(app.foreign, []);
});

// A page script run as the body of an async function.
const inPage = (page, body) => page.evaluate(`(async () => { ${body} })()`);

const storedPictures = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open("skevo-files");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const keys = open.result.transaction("files").objectStore("files").getAllKeys();
          keys.onsuccess = () => resolve(keys.result);
        };
      }),
  );

test("a dropped picture is kept: after a reload, in the scene file and its import, and while a drawing uses it", async () => {
  const page = await app.newPage();
  const id = await openNew(page, "Pictures");
  await inPage(page, dropRedPicture(400, 300));
  // The picture arrives in the scene a moment after the drop; then it is saved.
  await waitForStored(page, id, (c) => c.elements.some((e) => e.type === "image"));
  await status(page, "Saved");
  const [image] = (await stored(page, id)).elements.filter((e) => e.type === "image");
  assert.ok(image?.fileId, "an image element");
  assert.deepEqual(await storedPictures(page), [image.fileId]);

  await page.reload();
  await page.locator("canvas.interactive").waitFor();
  await waitForRed(page);

  // The scene file carries the picture; its import into another drawing brings it back.
  await page.getByTestId("main-menu-trigger").click();
  const [download] = await Promise.all([page.waitForEvent("download"), page.getByText("Export file (.excalidraw)", { exact: true }).click()]);
  const scene = JSON.parse(readFileSync(await download.path(), "utf8"));
  assert.deepEqual(Object.keys(scene.files), [image.fileId]);
  assert.match(scene.files[image.fileId].dataURL, /^data:image\/png;base64,/);

  const copy = await openNew(page, "Copy");
  await page.getByTestId("main-menu-trigger").click();
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByText("Import file (.excalidraw)", { exact: true }).click()]);
  await chooser.setFiles(await download.path());
  // "Saved" may still be the status from before the import: the copy is
  // stored with the picture once its own save is done.
  await waitForStored(page, copy, (c) => c.elements.some((e) => e.type === "image" && e.fileId === image.fileId));
  await status(page, "Saved");
  await waitForRed(page);
  // Used by two drawings, stored once; deleting one keeps it for the other.
  assert.deepEqual(await storedPictures(page), [image.fileId]);
  await page.goto(`${app.origin}/`);
  await itemAction(page.getByTestId("drawing-card").filter({ hasText: "Pictures" }), "Pictures", "Move to trash");
  await page.getByTestId("drawing-card").filter({ hasText: "Pictures" }).waitFor({ state: "detached" });
  await page.goto(`${app.origin}/trash`);
  await page.getByRole("button", { name: "Delete forever: Pictures" }).click();
  await page.getByText("The trash is empty.").waitFor();
  assert.deepEqual(await storedPictures(page), [image.fileId]);
  await page.goto(`${app.origin}/canvas/${copy}`);
  await page.locator("canvas.interactive").waitFor();
  await waitForRed(page);
  assert.deepEqual(app.foreign, []);
});

// Waits until the editor has drawn the red picture on its scene canvas.
async function waitForRed(page) {
  await page.waitForFunction(redPixels, 1000, { timeout: 60000 });
}
