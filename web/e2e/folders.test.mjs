// Folders in browser mode: made, entered through the sidebar and the
// breadcrumbs, drawings made in them and dragged into them, a search in one
// folder or everywhere, and a folder's tree to the trash and back.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { itemAction, newDrawing, seriousViolations, startApp } from "./browser.mjs";

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.close();
});

const cards = (page) => page.getByTestId("drawing-card");
const folderCard = (page, name) => page.getByTestId("folder-card").filter({ hasText: name });

async function newFolder(page, name) {
  await page.getByRole("button", { name: "New folder" }).click();
  const dialog = page.getByRole("dialog", { name: "New folder" });
  await dialog.getByLabel("Folder name").fill(name);
  await dialog.getByRole("button", { name: "Create" }).click();
  await dialog.waitFor({ state: "detached" });
}

test("folders nest, take drawings made or dropped in them, and go to the trash and back with what is in them", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  await newDrawing(page, "Loose sketch");
  await page.goto(`${app.origin}/`);
  await newFolder(page, "Work");
  await folderCard(page, "Work").waitFor();
  assert.deepEqual(await seriousViolations(page), []);

  // Into the folder: breadcrumbs, a folder inside it, a drawing made there.
  await folderCard(page, "Work").getByRole("link", { name: "Work" }).click();
  await page.waitForURL(/\/folder\/f_/);
  const crumbs = page.getByRole("navigation", { name: "Folder path" });
  // The path once its last step names the folder shown.
  const path = async (last) => {
    await crumbs.locator('[aria-current="page"]').filter({ hasText: last }).waitFor();
    return crumbs.locator("a, p").allInnerTexts();
  };
  assert.deepEqual(await path("Work"), ["All drawings", "Work"]);
  await newFolder(page, "Client A");
  await page.getByText("No drawings in this folder yet").waitFor();
  await page.getByRole("main").getByRole("button", { name: "New drawing" }).click();
  await page.waitForURL(/\/canvas\//);
  await page.locator("canvas.interactive").waitFor();
  await page.goBack();
  await cards(page).filter({ hasText: "Untitled" }).waitFor();
  assert.equal(await cards(page).count(), 1);

  // The sidebar's tree goes to the folder inside; the breadcrumbs come back.
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  await sidebar.getByRole("button", { name: "Open Work" }).click();
  await sidebar.getByRole("link", { name: "Client A" }).click();
  assert.deepEqual(await path("Client A"), ["All drawings", "Work", "Client A"]);
  await crumbs.getByRole("link", { name: "All drawings" }).click();
  await page.waitForURL(`${app.origin}/`);

  // A drawing dragged onto a folder moves into it; Undo puts it back.
  await cards(page).filter({ hasText: "Loose sketch" }).dragTo(folderCard(page, "Work"));
  const moved = page.getByRole("status").filter({ hasText: "Moved to Work" });
  await moved.waitFor();
  await cards(page).filter({ hasText: "Loose sketch" }).waitFor({ state: "detached" });
  await moved.getByRole("button", { name: "Undo" }).click();
  await cards(page).filter({ hasText: "Loose sketch" }).waitFor();
  // "Move to…" from its menu does the same.
  await itemAction(page.getByRole("main"), "Loose sketch", "Move to…");
  const dialog = page.getByRole("dialog", { name: "Move the drawing" });
  await dialog.getByLabel("Folder").click();
  await page.getByRole("option", { name: "Work / Client A" }).click();
  await dialog.getByRole("button", { name: "Move here" }).click();
  await cards(page).filter({ hasText: "Loose sketch" }).waitFor({ state: "detached" });

  // Search looks everywhere, or in the folder shown when asked.
  await page.getByLabel("Search drawings").fill("sketch");
  await cards(page).filter({ hasText: "Loose sketch" }).waitFor();
  await page.getByLabel("Search drawings").fill("");
  await folderCard(page, "Work").getByRole("link", { name: "Work" }).click();
  await page.getByLabel("Search drawings").fill("untitled");
  await page.getByLabel("Only in this folder").check();
  await cards(page).filter({ hasText: "Untitled" }).waitFor();
  await page.getByLabel("Search drawings").fill("");
  await page.getByLabel("Only in this folder").uncheck();
  await crumbs.getByRole("link", { name: "All drawings" }).click();

  // The folder goes to the trash with everything in it, and comes back.
  await folderCard(page, "Work").getByRole("button", { name: "Actions for folder Work" }).click();
  await page.getByRole("menuitem", { name: "Move to trash" }).click();
  await folderCard(page, "Work").waitFor({ state: "detached" });
  await page.getByRole("status").filter({ hasText: "Work and everything in it" }).getByRole("button", { name: "Undo" }).click();
  await folderCard(page, "Work").waitFor();
  await folderCard(page, "Work").getByRole("button", { name: "Actions for folder Work" }).click();
  await page.getByRole("menuitem", { name: "Move to trash" }).click();
  await folderCard(page, "Work").waitFor({ state: "detached" });
  await sidebar.getByRole("link", { name: "Trash" }).click();
  const row = page.getByTestId("trashed-folder").filter({ hasText: "Work" });
  await row.getByText("with 2 drawings").waitFor();
  assert.deepEqual(await seriousViolations(page), []);
  await row.getByRole("button", { name: "Restore folder Work" }).click();
  await row.waitFor({ state: "detached" });
  await page.goto(`${app.origin}/`);
  await folderCard(page, "Work").waitFor();
  await page.reload();
  await folderCard(page, "Work").getByText("1").waitFor();
  assert.deepEqual(app.foreign, []);
});

test("several drawings (and folders) are selected with the mouse or the keyboard and moved, pinned or trashed together with one Undo", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  for (const name of ["One", "Two", "Three", "Four"]) {
    await newDrawing(page, name);
    await page.goto(`${app.origin}/`);
  }
  await newFolder(page, "Archive");
  const card = (name) => cards(page).filter({ hasText: name });
  const bar = page.getByTestId("selection-bar");
  // Newest first: Four, Three, Two, One.
  await card("Four").click({ modifiers: ["Control"] });
  await bar.getByText("1 selected").waitFor();
  await card("Two").click({ modifiers: ["Shift"] });
  await bar.getByText("3 selected").waitFor(); // the run from Four (the last chosen) to Two
  await card("Three").click({ modifiers: ["Control"] });
  await bar.getByText("2 selected").waitFor();
  await card("Three").click({ modifiers: ["Control"] });
  await bar.getByText("3 selected").waitFor();
  assert.equal(new URL(page.url()).pathname, "/");
  assert.deepEqual(await seriousViolations(page), []);

  // One Undo brings the whole group back.
  await bar.getByRole("button", { name: "Move to trash" }).click();
  const notice = page.getByRole("status").filter({ hasText: "3 drawings" });
  await notice.waitFor();
  for (const name of ["Four", "Three", "Two"]) await card(name).waitFor({ state: "detached" });
  assert.equal(await cards(page).count(), 1);
  await notice.getByRole("button", { name: "Undo" }).click();
  for (const name of ["Four", "Three", "Two"]) await card(name).waitFor();
  assert.equal(await cards(page).count(), 4);

  // From the keyboard: Ctrl+A (the folder shown too), Escape, Space and
  // Shift+arrows.
  await card("Four").locator("a").focus();
  await page.keyboard.press("Control+a");
  await bar.getByText("5 selected").waitFor();
  assert.equal(await folderCard(page, "Archive").getAttribute("data-selected"), "true");
  await page.keyboard.press("Escape");
  await bar.waitFor({ state: "detached" });
  await page.keyboard.press("Space");
  await page.keyboard.press("Shift+ArrowRight");
  await bar.getByText("2 selected").waitFor();

  // Moved together into a folder.
  await bar.getByRole("button", { name: "Move to…" }).click();
  const dialog = page.getByRole("dialog", { name: "Move 2 drawings" });
  await dialog.getByLabel("Folder").click();
  await page.getByRole("option", { name: "Archive" }).click();
  await dialog.getByRole("button", { name: "Move here" }).click();
  await page.getByRole("status").filter({ hasText: "Moved 2 drawings to Archive" }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="drawing-card"]').length === 2);
  assert.deepEqual(await cards(page).allInnerTexts().then((t) => t.map((x) => x.split("\n")[0]).sort()), ["One", "Two"]);
  await folderCard(page, "Archive").getByText("2").waitFor();

  // A folder joins the selection with Ctrl-click; the group goes to the
  // trash with one Undo, and moves together.
  await newFolder(page, "Old");
  await folderCard(page, "Old").getByRole("link", { name: "Old" }).click({ modifiers: ["Control"] });
  await card("One").click({ modifiers: ["Control"] });
  await bar.getByText("2 selected").waitFor();
  assert.equal(new URL(page.url()).pathname, "/");
  await bar.getByRole("button", { name: "Move to trash" }).click();
  const both = page.getByRole("status").filter({ hasText: "2 items" });
  await both.waitFor();
  await folderCard(page, "Old").waitFor({ state: "detached" });
  await card("One").waitFor({ state: "detached" });
  await both.getByRole("button", { name: "Undo" }).click();
  await folderCard(page, "Old").waitFor();
  await card("One").waitFor();
  await folderCard(page, "Old").getByRole("link", { name: "Old" }).click({ modifiers: ["Control"] });
  await card("One").click({ modifiers: ["Control"] });
  await bar.getByRole("button", { name: "Move to…" }).click();
  const move = page.getByRole("dialog", { name: "Move 2 items" });
  await move.getByLabel("Folder").click();
  await page.getByRole("option", { name: "Archive" }).click();
  await move.getByRole("button", { name: "Move here" }).click();
  await folderCard(page, "Old").waitFor({ state: "detached" });
  await card("One").waitFor({ state: "detached" });
  await folderCard(page, "Archive").getByRole("link", { name: "Archive" }).click();
  await folderCard(page, "Old").waitFor();
  await card("One").waitFor();
});

test("a folder of files comes in as folders of drawings, pictures included, and goes out as a zip that comes back whole", async () => {
  const { mkdtempSync, mkdirSync, writeFileSync, readFileSync } = await import("node:fs");
  const { join, dirname } = await import("node:path");
  const { tmpdir } = await import("node:os");
  const { unzipSync, strFromU8 } = await import("fflate");
  const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  const base = { angle: 0, strokeColor: "#1e1e1e", backgroundColor: "transparent", fillStyle: "solid", strokeWidth: 2, roughness: 1, opacity: 100, groupIds: [], seed: 1, version: 1, versionNonce: 1, isDeleted: false };
  const scene = (elements, files = {}) => JSON.stringify({ type: "excalidraw", version: 2, elements, appState: {}, files });
  const root = mkdtempSync(join(tmpdir(), "skevo-tree-"));
  const put = (path, text) => {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  };
  put("Trip/map.excalidraw", scene([{ ...base, id: "r1", type: "rectangle", x: 0, y: 0, width: 100, height: 60 }]));
  put("Trip/Day 1/photo board.excalidraw", scene(
    [{ ...base, id: "i1", type: "image", x: 0, y: 0, width: 40, height: 40, fileId: "pic1", status: "saved", scale: [1, 1] }],
    { pic1: { id: "pic1", mimeType: "image/png", dataURL: PNG, created: 1 } },
  ));
  put("Trip/Day 1/map.excalidraw", scene([{ ...base, id: "e1", type: "ellipse", x: 0, y: 0, width: 50, height: 50 }]));
  put("Trip/readme.txt", "not a drawing");
  put("Trip/broken.json", "{ nope");

  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  await page.getByRole("heading", { name: "Drawings", exact: true }).waitFor();
  await page.getByTestId("import-folder").setInputFiles(join(root, "Trip"));
  const report = page.getByRole("dialog", { name: "Folder imported" });
  await report.getByText("3 drawings imported into 2 folders.").waitFor();
  const skipped = await report.getByTestId("import-skipped").innerText();
  assert.match(skipped, /Trip\/broken\.json — Invalid Excalidraw file structure\./);
  assert.match(skipped, /Trip\/readme\.txt — not a drawing file/);
  assert.deepEqual(await seriousViolations(page), []);
  await report.getByRole("button", { name: "Done" }).click();
  await folderCard(page, "Trip").getByRole("link", { name: "Trip" }).click();
  await cards(page).filter({ hasText: "map" }).waitFor();
  await folderCard(page, "Day 1").getByText("2").waitFor();

  // Out: everything, as a zip of the same tree.
  await page.getByRole("navigation", { name: "Folder path" }).getByRole("link", { name: "All drawings" }).click();
  await page.getByRole("button", { name: "Export…" }).click();
  const dialog = page.getByRole("dialog", { name: "Export all drawings" });
  await dialog.getByText("3 drawings as").waitFor();
  await dialog.getByLabel("A PNG picture").check();
  const [download] = await Promise.all([page.waitForEvent("download"), dialog.getByRole("button", { name: "Export" }).click()]);
  assert.equal(download.suggestedFilename(), "Skevo drawings.zip");
  const entries = unzipSync(new Uint8Array(readFileSync(await download.path())));
  assert.deepEqual(Object.keys(entries).sort(), [
    "Trip/Day 1/map.excalidraw", "Trip/Day 1/map.png", "Trip/Day 1/photo board.excalidraw", "Trip/Day 1/photo board.png",
    "Trip/map.excalidraw", "Trip/map.png",
  ]);
  const board = JSON.parse(strFromU8(entries["Trip/Day 1/photo board.excalidraw"]));
  assert.equal(board.files.pic1.dataURL, PNG);

  // Back into an empty store: every drawing, picture and folder is there.
  const back = mkdtempSync(join(tmpdir(), "skevo-back-"));
  for (const [path, bytes] of Object.entries(entries)) {
    mkdirSync(dirname(join(back, "Export", path)), { recursive: true });
    writeFileSync(join(back, "Export", path), bytes);
  }
  const fresh = await app.newPage();
  await fresh.goto(`${app.origin}/`);
  await fresh.getByText("No drawings yet").waitFor();
  await fresh.getByTestId("import-folder").setInputFiles(join(back, "Export"));
  // The pictures beside the drawings carry no scene: they are reported, not imported.
  await fresh.getByRole("dialog", { name: "Folder imported" }).getByText("3 drawings imported into 3 folders.").waitFor();
  await fresh.getByRole("dialog", { name: "Folder imported" }).getByRole("button", { name: "Done" }).click();
  const stored = await fresh.evaluate(() => window.__storedDrawings());
  assert.deepEqual(stored.map((d) => d.title).sort(), ["map", "map", "photo board"]);
  // Its picture was stored too: the drawing's own export carries it.
  for (const name of ["Export", "Trip", "Day 1"]) await folderCard(fresh, name).getByRole("link", { name }).click();
  const [file] = await Promise.all([
    fresh.waitForEvent("download"),
    itemAction(fresh.getByRole("main"), "photo board", "Export"),
  ]);
  assert.equal(JSON.parse(readFileSync(await file.path(), "utf8")).files.pic1.dataURL, PNG);
  assert.deepEqual(app.foreign, []);
});
