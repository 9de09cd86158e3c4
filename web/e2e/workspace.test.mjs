// Browser mode end to end: the production build on 127.0.0.1 in Debian's
// Chromium, drawings in local storage.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { itemAction, newDrawing, seriousViolations, startApp, waitForStored } from "./browser.mjs";

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.close();
});

async function createNamed(page, name) {
  await newDrawing(page, name);
  await page.goto(`${app.origin}/`);
}

const cards = (page) => page.getByTestId("drawing-card");

test("drawings are created, renamed, searched, listed, deleted and survive a reload", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  await page.getByText("No drawings yet").waitFor();

  await createNamed(page, "Garden plan");
  await createNamed(page, "Kitchen sketch");
  await page.getByText("2 drawings").waitFor();
  assert.equal(await cards(page).count(), 2);

  // Rename in place: Escape cancels, Enter saves the trimmed title.
  await itemAction(page.getByRole("main"), "Kitchen sketch", "Rename");
  await page.getByLabel("Rename drawing").fill("Throwaway");
  await page.getByLabel("Rename drawing").press("Escape");
  await page.getByText("Kitchen sketch").first().waitFor();
  await itemAction(page.getByRole("main"), "Kitchen sketch", "Rename");
  await page.getByLabel("Rename drawing").click(); // a click inside the field does not open the drawing
  assert.equal(new URL(page.url()).pathname, "/");
  await page.getByLabel("Rename drawing").fill("  Kitchen layout  ");
  await page.getByLabel("Rename drawing").press("Enter");
  await page.getByRole("main").getByRole("button", { name: "Actions for Kitchen layout" }).waitFor();

  // Search: case-insensitive, with the "N of M" count and the no-results view.
  await page.getByLabel("Search drawings").fill("KITCHEN");
  await page.getByText("1 of 2").waitFor();
  assert.equal(await cards(page).count(), 1);
  await page.getByLabel("Search drawings").fill("zebra");
  await page.getByText('No results for "zebra"').waitFor();
  await page.getByRole("button", { name: "Clear search", exact: true }).click();
  assert.equal(await cards(page).count(), 2);

  // List view and back.
  await page.getByText("List view").click({ force: true });
  await page.getByTestId("drawing-table").waitFor();
  assert.equal(await page.getByRole("row").count(), 3);
  await page.getByText("Grid view").click({ force: true });
  await page.getByTestId("drawing-grid").waitFor();

  // Delete, without a confirmation: to the trash, with an undo.
  await itemAction(page.getByRole("main"), "Garden plan", "Move to trash");
  await page.getByText("1 drawing").waitFor();
  const moved = page.getByRole("status").filter({ hasText: "Moved to trash" });
  await moved.getByRole("button", { name: "Undo" }).click();
  await page.getByText("2 drawings").waitFor();
  await itemAction(page.getByRole("main"), "Garden plan", "Move to trash");
  await page.getByText("1 drawing").waitFor();

  await page.reload();
  await page.getByText("1 drawing").waitFor();
  assert.deepEqual(await cards(page).allInnerTexts().then((t) => t.map((x) => x.split("\n")[0])), ["Kitchen layout"]);
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  await sidebar.getByText("Kitchen layout").waitFor();
  // The sidebar's menu button is not inside the drawing's link; its menu renames in place too.
  const button = sidebar.getByRole("button", { name: "Actions for Kitchen layout" });
  assert.equal(await button.evaluate((b) => b.closest("a") === null), true);
  await itemAction(sidebar, "Kitchen layout", "Rename");
  await sidebar.getByLabel("Rename drawing").fill("Kitchen plan");
  await sidebar.getByLabel("Rename drawing").press("Enter");
  await sidebar.getByRole("link", { name: "Kitchen plan" }).waitFor();
  await itemAction(sidebar, "Kitchen plan", "Move to trash");
  await page.getByText("No drawings yet").waitFor();
  assert.deepEqual(app.foreign, []);
});

test("the trash restores, deletes forever and empties after asking", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  for (const name of ["Keep me", "Lose me", "Empty me"]) await createNamed(page, name);
  for (const name of ["Keep me", "Lose me", "Empty me"]) {
    await itemAction(page.getByRole("main"), name, "Move to trash");
    await cards(page).filter({ hasText: name }).waitFor({ state: "detached" });
  }
  await page.getByRole("navigation", { name: "Sidebar" }).getByRole("link", { name: "Trash" }).click();
  const rows = page.getByTestId("trash-table").getByRole("row");
  await rows.filter({ hasText: "Keep me" }).getByText(/^Today at /).waitFor();

  await page.getByRole("button", { name: "Restore Keep me" }).click();
  await rows.filter({ hasText: "Keep me" }).waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Delete forever: Lose me" }).click();
  await rows.filter({ hasText: "Lose me" }).waitFor({ state: "detached" });

  await page.getByRole("button", { name: "Empty trash" }).click();
  const dialog = page.getByRole("dialog", { name: "Empty trash?" });
  await dialog.getByText("The drawing in the trash will be deleted forever").waitFor();
  assert.deepEqual(await seriousViolations(page), []); // the trash page and its question
  await dialog.getByRole("button", { name: "Empty trash" }).click();
  await page.getByText("The trash is empty.").waitFor();

  await page.reload();
  await page.getByText("The trash is empty.").waitFor();
  await page.goto(`${app.origin}/`);
  await cards(page).filter({ hasText: "Keep me" }).waitFor();
  assert.equal(await cards(page).filter({ hasText: /Lose me|Empty me/ }).count(), 0);
});

test("search finds a drawing by a word only inside it and shows the word in a snippet", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  await createNamed(page, "Fruit stand");
  await createNamed(page, "Kumquat ideas");
  // Its words as an earlier release stored them (in local storage, from
  // where the next start moves them).
  await page.evaluate(async () => {
    const stand = (await window.__storedDrawings()).find((c) => c.title === "Fruit stand");
    stand.elements = [{ id: "t1", type: "text", text: "prices for the kumquat crate (NEAR \"aisle\" 3)", version: 1 }];
    stand.updatedAt = new Date(Date.now() + 1000).toISOString();
    localStorage.setItem("skevo_canvases", JSON.stringify([stand]));
  });
  await page.reload();
  await page.getByLabel("Search drawings").fill("kumquat");
  // The title match first, then the drawing found by its words, with the word marked.
  await cards(page).nth(1).getByTestId("snippet").waitFor();
  assert.deepEqual(await cards(page).allInnerTexts().then((t) => t.map((x) => x.split("\n")[0])), ["Kumquat ideas", "Fruit stand"]);
  assert.equal(await cards(page).nth(1).locator("mark").innerText(), "kumquat");
  await page.getByLabel("Search drawings").fill('"aisle" (NEAR');
  await cards(page).filter({ hasText: "Fruit stand" }).getByTestId("snippet").waitFor();
  assert.equal(await cards(page).count(), 1);

  // A word far into a long text is in sight on the card, and the date stays.
  await page.evaluate(async () => {
    const stand = (await window.__storedDrawings()).find((c) => c.title === "Fruit stand");
    const filler = "the stall sells apples pears plums and cherries every weekend from spring to the end of autumn and ";
    stand.elements = [{ id: "t1", type: "text", text: `${filler.repeat(3)}database notes`, version: 2 }];
    stand.updatedAt = new Date(Date.now() + 2000).toISOString();
    localStorage.setItem("skevo_canvases", JSON.stringify([stand]));
  });
  await page.reload();
  await page.getByLabel("Search drawings").fill("database");
  const card = cards(page).filter({ hasText: "Fruit stand" });
  await card.locator("mark").waitFor();
  const [mark, snippet] = [await card.locator("mark").boundingBox(), await card.getByTestId("snippet").boundingBox()];
  assert.ok(mark.width > 0 && mark.x >= snippet.x && mark.x + mark.width <= snippet.x + snippet.width + 1, "the match is inside the snippet's box");
  assert.ok(mark.y + mark.height <= snippet.y + snippet.height + 1, "the match is on a line that shows");
  assert.match(await card.locator(".skevo-card-time").innerText(), /\d/);
});

test("Ctrl+K finds a drawing by letters of its title and Enter opens it; Ctrl+F goes to the search field", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  await createNamed(page, "Garden shed");
  await createNamed(page, "Kitchen");
  // The page's keys work once it has started: the key is pressed until it is.
  const pressUntil = async (key, check) => {
    for (let tries = 0; ; tries++) {
      await page.keyboard.press(key);
      try {
        await page.waitForFunction(check, null, { timeout: 1000 });
        return;
      } catch (error) {
        if (tries === 30) throw error;
      }
    }
  };
  await pressUntil("Control+f", () => document.activeElement?.getAttribute("aria-label") === "Search drawings");

  // Even from the search field.
  await pressUntil("Control+k", () => !!document.querySelector("[role=dialog] input[aria-label='Find a drawing or an action']"));
  const switcher = page.getByRole("dialog", { name: "Quick switcher" });
  await switcher.getByLabel("Find a drawing or an action").fill("gsh");
  await switcher.getByRole("option", { name: "Garden shed", selected: true }).waitFor();
  await page.keyboard.press("Enter");
  await page.waitForURL(/\/canvas\/c_/);
  await page.locator("canvas.interactive").waitFor();
  assert.equal(await page.getByTestId("save-status").isVisible(), true);
  assert.match(await page.getByRole("button", { name: "Garden shed", exact: true }).innerText(), /Garden shed/);

  // In the editor too; the actions are offered beside the drawings.
  await pressUntil("Control+k", () => !!document.querySelector("[role=dialog] input[aria-label='Find a drawing or an action']"));
  await switcher.getByLabel("Find a drawing or an action").fill("new draw");
  await switcher.getByRole("option", { name: /New drawing/ }).waitFor();
  await page.keyboard.press("Escape");
  await switcher.waitFor({ state: "hidden" });
});

test("titles are shown as text, never as markup", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  const hostile = `<img src=x onerror="window.__pwned=1">שלום 🎨`;
  await createNamed(page, hostile);
  await page.getByText(hostile).first().waitFor();
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test("a deep link loads on reload, and the sidebar marks the open drawing", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  await newDrawing(page, "Deep link");
  const url = page.url();
  await page.reload();
  assert.equal(page.url(), url);
  await page.getByRole("button", { name: "Deep link", exact: true }).waitFor();
  const current = page.getByRole("navigation", { name: "Sidebar" }).locator("a[data-active]");
  assert.equal((await current.innerText()).trim(), "Deep link");
});

test("the theme survives a reload and is in place before any script of the app runs", async () => {
  const page = await app.newPage({ colorScheme: "light" });
  await page.goto(`${app.origin}/`);
  await page.getByLabel("Theme").click();
  await page.getByRole("menuitem", { name: /^Matcha/ }).click();
  await page.getByLabel("Theme").click();
  await page.getByRole("menuitem", { name: "Dark", exact: true }).click();
  assert.equal(await page.evaluate(() => localStorage.getItem("skevo-theme")), "matcha");

  // With the app's modules blocked, what shows is the first paint.
  await page.route("**/assets/*.js", (route) => route.abort());
  await page.reload();
  const first = await page.evaluate(() => ({
    app: document.documentElement.dataset.appTheme,
    dark: document.documentElement.classList.contains("dark"),
    body: getComputedStyle(document.body).backgroundColor,
    root: document.getElementById("root").childElementCount,
  }));
  assert.deepEqual(first, { app: "matcha", dark: true, body: "rgb(18, 20, 14)", root: 0 });
  await page.unroute("**/assets/*.js");

  // Gothic is dark-only: Light and System are disabled, the preference stays.
  await page.reload();
  await page.getByLabel("Theme").click();
  await page.getByRole("menuitem", { name: "Light", exact: true }).click();
  await page.getByLabel("Theme").click();
  await page.getByRole("menuitem", { name: /^Gothic/ }).click();
  await page.getByLabel("Theme").click();
  assert.equal(await page.getByRole("menuitem", { name: "Light", exact: true }).isDisabled(), true);
  assert.equal(await page.getByRole("menuitem", { name: "System", exact: true }).isDisabled(), true);
  // "Light" keeps its check mark on a disabled item.
  assert.equal(await page.getByRole("menuitem", { name: "Light", exact: true }).getAttribute("aria-current"), "true");
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => localStorage.getItem("skevo-theme-mode")), "light");
});

test("the system scheme switches the page live while the preference is system", async () => {
  const page = await app.newPage({ colorScheme: "light" });
  await page.goto(`${app.origin}/`);
  await page.getByRole("heading", { name: "Drawings", exact: true }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "light");
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
});

test("the sidebar keeps its collapsed flag and its width across reloads", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  const width = async () => Math.round((await sidebar.boundingBox()).width);
  assert.equal(await width(), 240);

  const separator = page.getByRole("separator");
  const box = await separator.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 60, box.y + box.height / 2, { steps: 8 });
  await page.mouse.up();
  const dragged = await width();
  assert.ok(dragged > 280 && dragged <= 320, `dragged to ${dragged}`);
  await page.reload();
  await sidebar.waitFor();
  assert.ok(Math.abs((await width()) - dragged) <= 2, `restored ${await width()} for ${dragged}`);

  await page.getByRole("button", { name: "Collapse sidebar" }).click();
  await page.getByRole("button", { name: "Expand sidebar" }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem("skevo-sidebar-collapsed")), "true");
  await page.reload();
  await page.getByRole("button", { name: "Expand sidebar" }).waitFor();
  assert.ok((await width()) < 100);
  await page.getByRole("button", { name: "Expand sidebar" }).click();
  await page.getByRole("button", { name: "Collapse sidebar" }).waitFor();
  assert.ok((await width()) >= 200);

  // A stored width out of range is brought back into it.
  await page.evaluate(() => localStorage.setItem("skevo-sidebar-width", "900"));
  await page.reload();
  await sidebar.waitFor();
  assert.equal(await width(), 320);
});

test("a dropped scene file becomes a drawing, a library file joins the library after a question; other files get a clear message", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  const input = page.getByTestId("import-files");
  const scene = JSON.stringify({
    type: "excalidraw",
    version: 2,
    elements: [{ id: "r1", type: "rectangle", x: 0, y: 0, width: 100, height: 50 }],
    appState: { viewBackgroundColor: "#ffeedd" },
  });
  await input.setInputFiles({ name: "Floor plan.json", mimeType: "application/json", buffer: Buffer.from(scene) });
  await page.waitForURL(/\/canvas\/c_/);
  await page.getByRole("button", { name: "Floor plan", exact: true }).waitFor();
  const stored = await page.evaluate(() => window.__storedDrawings());
  const imported = stored.find((c) => c.title === "Floor plan");
  assert.equal(imported.elements.length, 1);
  assert.equal(imported.elements[0].type, "rectangle");
  assert.deepEqual(imported.appState, { viewBackgroundColor: "#ffeedd" });

  await page.goto(`${app.origin}/`);
  const before = await page.evaluate(() => window.__storedDrawings());
  await input.setInputFiles({ name: "list.json", mimeType: "application/json", buffer: Buffer.from("[1,2]") });
  await page.getByRole("alert").filter({ hasText: "Invalid Excalidraw file structure." }).waitFor();
  await input.setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("hello") });
  await page.getByRole("alert").filter({ hasText: /file type/i }).waitFor();
  assert.deepEqual(await page.evaluate(() => window.__storedDrawings()), before);

  // A scene file under its own name, as file managers hand it over (no type known).
  await input.setInputFiles({ name: "Garden.excalidraw", mimeType: "", buffer: Buffer.from(scene) });
  await page.getByRole("button", { name: "Garden", exact: true }).waitFor();

  // A library file asks first, naming the library and its item count.
  await page.goto(`${app.origin}/`);
  const library = JSON.stringify({ type: "excalidrawlib", version: 2, libraryItems: [{ id: "i1", status: "published", elements: [
    { id: "l1", type: "rectangle", x: 0, y: 0, width: 10, height: 10, version: 1, versionNonce: 2, seed: 1 }] }] });
  const userLibrary = () => page.evaluate(() => JSON.parse(localStorage.getItem("skevo_user_library") ?? "[]"));
  await input.setInputFiles({ name: "Arrows.excalidrawlib", mimeType: "", buffer: Buffer.from(library) });
  const dialog = page.getByRole("dialog", { name: "Add library?" });
  await dialog.getByText("Add “Arrows” with 1 item to your personal library?").waitFor();
  await dialog.getByRole("button", { name: "Cancel" }).click();
  assert.deepEqual(await userLibrary(), []);
  await input.setInputFiles({ name: "Arrows.excalidrawlib", mimeType: "", buffer: Buffer.from(library) });
  await dialog.getByRole("button", { name: "Add to library" }).click();
  await page.getByRole("status").filter({ hasText: "Added Arrows to your library" }).waitFor();
  assert.deepEqual((await userLibrary()).map((item) => item.elements[0].id), ["l1"]);
});

// A desktop host answered by the test: the page sees its failures as the
// bridge hands them over, Errors carrying the host's text.
function fakeHost() {
  window.__failures = { list: "database disk image is malformed", create: "no such table: canvases" };
  const hostError = (text) => Object.assign(new Error(text), { name: "HostError" });
  window.__SKEVO__ = {
    settings: {},
    invoke: async (command) => {
      const failure = { list_canvas_summaries: window.__failures.list, create_canvas: window.__failures.create }[command];
      if (failure) throw hostError(failure);
      if (command === "list_canvas_summaries") return [];
      throw hostError(`Command ${command} not found`);
    },
  };
}

test("a drawing of 8 MB is stored and opens again after a reload", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  // About as large as a real drawing with long notes that local storage refused.
  const note = "lorem ipsum dolor sit amet ".repeat(10);
  const elements = Array.from({ length: 11000 }, (_, i) => ({
    id: `t${i}`, type: "text", x: (i % 100) * 40, y: Math.floor(i / 100) * 30, width: 30, height: 20, text: note, originalText: note,
    fontSize: 20, fontFamily: 5, textAlign: "left", verticalAlign: "top", version: 1, versionNonce: i,
  }));
  const scene = JSON.stringify({ type: "excalidraw", version: 2, elements, appState: {} });
  assert.ok(scene.length > 8e6 && scene.length < 10 * 1024 * 1024, `the scene is ${scene.length} bytes`);
  await page.getByTestId("import-files").setInputFiles({ name: "Big notes.excalidraw", mimeType: "", buffer: Buffer.from(scene) });
  await page.waitForURL(/\/canvas\/c_/);
  const id = new URL(page.url()).pathname.split("/").pop();
  await waitForStored(page, id, (c) => c.elements.length === elements.length);
  await page.reload();
  await page.locator("canvas.interactive").waitFor();
  await page.getByRole("button", { name: "Big notes", exact: true }).waitFor();
  await page.goto(`${app.origin}/`);
  await page.getByLabel("Search drawings").fill("dolor");
  await page.getByTestId("drawing-card").filter({ hasText: "Big notes" }).getByTestId("snippet").waitFor();
});

test("a host's failures are shown with the host's reason, and Retry tries again", async () => {
  const page = await app.newPage();
  await page.addInitScript(fakeHost);
  await page.goto(`${app.origin}/`);
  // The list's failure, in the workspace and in the sidebar: the reason, not a guess.
  await page.getByText("Failed to load drawings").waitFor();
  assert.equal(await page.getByText("database disk image is malformed").count(), 2);
  assert.equal(await page.getByText(/slow network/).count(), 0);

  await page.getByRole("main").getByRole("button", { name: "New drawing" }).click();
  const notice = page.getByRole("alert").filter({ hasText: "Failed to create drawing" });
  await notice.getByText("no such table: canvases").waitFor();

  await page.evaluate(() => (window.__failures.list = null));
  await page.getByRole("main").getByRole("button", { name: "Retry" }).click();
  await page.getByText("No drawings yet").waitFor();
  // The sidebar and the workspace render the new list each in its own turn.
  await page.waitForFunction(() => !document.body.innerText.includes("database disk image is malformed"));
  // The create failure is still shown until it is retried or dismissed.
  await notice.getByRole("button", { name: "Dismiss" }).click();
  await notice.waitFor({ state: "detached" });
});

test("a store that refuses writes opens read-only: drawings are shown in view mode and nothing offers to write", async () => {
  const page = await app.newPage();
  // Once the flag is set, every write to the browser's database is refused.
  await page.addInitScript(() => {
    if (!localStorage.getItem("test-refuse-writes")) return;
    for (const name of ["put", "add", "delete", "clear"]) {
      IDBObjectStore.prototype[name] = () => {
        throw new DOMException("the disk refuses writes", "ReadOnlyError");
      };
    }
  });
  await page.goto(`${app.origin}/`);
  await createNamed(page, "Kept safe");
  await page.evaluate(() => localStorage.setItem("test-refuse-writes", "1"));
  await page.reload();

  const banner = page.getByTestId("database-banner");
  await banner.getByText(/this browser's storage refuses writes \(the disk refuses writes\)/).waitFor();
  await cards(page).filter({ hasText: "Kept safe" }).waitFor();
  assert.ok(await page.getByRole("button", { name: "New drawing" }).first().isDisabled());
  const card = cards(page).filter({ hasText: "Kept safe" });
  await card.getByRole("button", { name: "Actions for Kept safe" }).click();
  for (const action of ["Move to trash", "Duplicate", "Rename", "Pin"]) {
    const item = page.getByRole("menuitem", { name: action, exact: true });
    assert.ok(await item.isDisabled(), action);
    assert.equal(await item.getAttribute("title"), "The database can only be read");
  }
  // Export writes nothing to the store and stays offered.
  assert.ok(await page.getByRole("menuitem", { name: "Export", exact: true }).isEnabled());
  await page.keyboard.press("Escape");

  await card.click();
  await page.locator("canvas.interactive").waitFor();
  await page.waitForFunction(() => document.querySelector('[data-testid="save-status"]')?.textContent === "Read-only");
  // The editor's view mode: no drawing tools.
  assert.equal(await page.locator('[data-testid="toolbar-rectangle"]').count(), 0);
  assert.equal(await page.getByRole("button", { name: "Save" }).count(), 0);
  assert.equal(await page.getByRole("button", { name: "Retry" }).count(), 0);
});

test("the first screen is for drawings: one New drawing, a drop anywhere imports, and the grid fills the width", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  // Empty: one word for it and one action.
  await page.getByText("No drawings yet").waitFor();
  assert.equal(await page.getByText("No drawings yet").count(), 1);
  assert.equal(await page.getByRole("button", { name: "New drawing", exact: true }).count(), 1);

  // A scene file dragged over the window and dropped anywhere on it.
  const scene = JSON.stringify({ type: "excalidraw", version: 2, elements: [{ id: "r", type: "rectangle", x: 0, y: 0, width: 10, height: 10 }], appState: {} });
  const transfer = await page.evaluateHandle((text) => {
    const data = new DataTransfer();
    data.items.add(new File([text], "Dropped plan.excalidraw", { type: "" }));
    return data;
  }, scene);
  await page.dispatchEvent("main", "dragenter", { dataTransfer: transfer });
  const overlay = page.getByText("Drop to import");
  await overlay.waitFor();
  await overlay.dispatchEvent("drop", { dataTransfer: transfer });
  await page.waitForURL(/\/canvas\/c_/);
  await page.getByRole("button", { name: "Dropped plan", exact: true }).waitFor();
  // The editor's screen has one New drawing too.
  assert.equal(await page.getByRole("button", { name: "New drawing", exact: true }).count(), 1);

  await page.goto(`${app.origin}/`);
  const columns = async () => {
    const style = await page.getByTestId("drawing-grid").locator("> div").getAttribute("style");
    return Number(/repeat\((\d+)/.exec(style)[1]);
  };
  await page.getByTestId("drawing-card").first().waitFor();
  assert.equal(await page.getByRole("button", { name: "New drawing", exact: true }).count(), 1);
  const narrow = await columns();
  assert.ok(narrow >= 4, `${narrow} columns at 1280 px`);
  await page.setViewportSize({ width: 1900, height: 900 });
  await page.waitForFunction((before) => {
    const style = document.querySelector('[data-testid="drawing-grid"] > div')?.getAttribute("style") ?? "";
    return Number(/repeat\((\d+)/.exec(style)?.[1] ?? 0) > before;
  }, narrow);
});

test("the workspace works from the keyboard: skip link, arrows, Enter, Delete with Undo, and axe finds nothing serious", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  for (const name of ["Alpha", "Beta", "Gamma"]) await createNamed(page, name);
  await page.getByTestId("drawing-card").nth(2).waitFor();
  assert.deepEqual(await seriousViolations(page), []);

  const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "Skip to drawings");
  await page.keyboard.press("Enter");
  assert.equal(await focused(), "Gamma"); // the newest first
  await page.keyboard.press("ArrowRight");
  assert.equal(await focused(), "Beta");
  await page.keyboard.press("End");
  assert.equal(await focused(), "Alpha");
  await page.keyboard.press("Home");
  await page.keyboard.press("ArrowRight");

  // Delete moves it to the trash and focus to Undo; Undo brings it back.
  await page.keyboard.press("Delete");
  await page.waitForFunction(() => document.activeElement?.textContent === "Undo");
  await page.getByTestId("drawing-card").filter({ hasText: "Beta" }).waitFor({ state: "detached" });
  await page.keyboard.press("Enter");
  await page.getByTestId("drawing-card").filter({ hasText: "Beta" }).waitFor();

  // Shift+F10 opens the drawing's menu of labelled actions; Escape closes it
  // and gives focus back to the drawing. A right-click opens the same menu.
  await page.getByTestId("drawing-card").filter({ hasText: "Beta" }).locator("a").focus();
  await page.keyboard.press("Shift+F10");
  const menu = page.getByRole("menu", { name: "Actions for Beta" });
  await menu.waitFor();
  assert.deepEqual(await menu.getByRole("menuitem").allTextContents(), ["Open", "Open in new tab", "Rename", "Duplicate", "Pin", "Move to…", "Export", "Move to trash"]);
  assert.deepEqual(await seriousViolations(page), []);
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });
  await page.waitForFunction(() => document.activeElement?.textContent === "Beta");
  await page.getByTestId("drawing-card").filter({ hasText: "Gamma" }).click({ button: "right" });
  await page.getByRole("menu", { name: "Actions for Gamma" }).getByRole("menuitem", { name: "Pin" }).click();
  await page.getByRole("main").getByLabel("Pinned").waitFor();

  // The sidebar's drawings are one Tab stop, moved through with the arrows.
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  assert.equal(await sidebar.locator("[data-side-index][tabindex='0']").count(), 1);
  await sidebar.locator("[data-side-index][tabindex='0']").focus();
  const first = await focused();
  await page.keyboard.press("ArrowDown");
  assert.notEqual(await focused(), first);
  assert.equal(await sidebar.locator("[data-side-index][tabindex='0']").count(), 1);

  // Enter opens the focused drawing.
  await page.getByTestId("drawing-card").filter({ hasText: "Alpha" }).locator("a").focus();
  await page.keyboard.press("Enter");
  await page.waitForURL(/\/canvas\/c_/);
  await page.getByRole("button", { name: "Alpha", exact: true }).waitFor();
  await page.locator("canvas.interactive").waitFor();
  assert.deepEqual(await seriousViolations(page), []);
});

test("one settings window holds storage, backups, sync, updates and appearance, in light and dark", async () => {
  const page = await app.newPage({ colorScheme: "light" });
  await page.goto(`${app.origin}/`);
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  await sidebar.getByRole("button", { name: "Settings" }).waitFor();
  const entries = await sidebar.locator("a, button").filter({ hasText: /^(Drawings|Trash|Libraries|Settings)/ }).allInnerTexts();
  assert.deepEqual(entries.map((text) => text.split("\n")[0]), ["Drawings", "Trash", "Libraries", "Settings"]);
  await sidebar.getByRole("button", { name: "Settings" }).click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  // The window's content is code of its own, loaded as it first opens.
  await dialog.getByRole("tab", { name: "Storage" }).waitFor();
  assert.deepEqual(await dialog.getByRole("tab").allInnerTexts(), ["Storage", "Backups", "Sync", "Updates", "Appearance"]);
  await dialog.getByText("Browser Storage (IndexedDB)").waitFor();
  assert.deepEqual(await seriousViolations(page), []);
  await dialog.getByRole("tab", { name: "Appearance" }).click();
  await dialog.getByText("Dark", { exact: true }).click();
  await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
  assert.deepEqual(await seriousViolations(page), []);
  await dialog.getByRole("tab", { name: "Sync" }).click();
  await dialog.getByText("Sync folder").first().waitFor();
  await dialog.getByRole("button", { name: "Close" }).click();
  await dialog.waitFor({ state: "detached" });
});
