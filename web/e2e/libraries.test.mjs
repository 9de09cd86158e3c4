// Shape libraries in browser mode, against the catalogue snapshot served on
// 127.0.0.1: browse, search, save, the items reaching an open editor, the
// detail view with thumbnails, refresh, remove, a failed download, and the
// editor's libraries tab.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { seriousViolations, startApp } from "./browser.mjs";
import { serveCatalogue } from "./catalogueServer.mjs";

const PUBLIC_SITE = "https://libraries.excalidraw.com";
const KUBERNETES = "boemska-nik/kubernetes-icons.excalidrawlib";

let app;
let catalogue;
before(async () => {
  app = await startApp();
  catalogue = await serveCatalogue();
});
after(async () => {
  await app?.close();
  await catalogue?.close();
});

// The browser build asks the public site; the page's requests to it are
// answered by the local server.
async function newPage() {
  const page = await app.newPage();
  await page.context().route(`${PUBLIC_SITE}/**`, async (route) => {
    const url = new URL(route.request().url());
    try {
      const response = await route.fetch({ url: `${catalogue.base}${url.pathname}` });
      await route.fulfill({ response });
    } catch {
      // The page went while a preview was on its way (the browser closes
      // after the last test): nothing is waiting for it.
      await route.abort().catch(() => {});
    }
  });
  return page;
}

async function openDrawing(page, seededLibrary = []) {
  await page.goto(`${app.origin}/`);
  await page.evaluate((items) => {
    const now = new Date().toISOString();
    localStorage.setItem("skevo_canvases", JSON.stringify([
      { id: "c_lib", title: "Library test", createdAt: now, updatedAt: now, elements: [], appState: {} },
    ]));
    localStorage.setItem("skevo_user_library", JSON.stringify(items));
  }, seededLibrary);
  await page.goto(`${app.origin}/canvas/c_lib`);
  await page.locator("canvas.interactive").waitFor();
}

const userLibrary = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("skevo_user_library") ?? "null"));
const savedLibraries = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("skevo_saved_libraries") ?? "[]"));
const dialog = (page) => page.getByRole("dialog", { name: "Libraries" });
const rowNamed = (page, name) =>
  dialog(page).getByTestId("catalogue-row").filter({ has: page.getByText(name, { exact: true }) });

async function openBrowser(page) {
  await page.getByRole("button", { name: "Libraries", exact: true }).click();
  await dialog(page).getByLabel("Search libraries").waitFor();
}

const seededItem = {
  id: "mine", status: "unpublished", created: 1,
  elements: [{ id: "mine-el", type: "rectangle", x: 0, y: 0, width: 40, height: 30, version: 1, versionNonce: 7, seed: 1 }],
};

test("save a library: its items reach the open editor's panel first; browse, search, refresh, remove", async () => {
  const page = await newPage();
  await openDrawing(page, [seededItem]);
  await openBrowser(page);
  const count = dialog(page).getByTestId("catalogue-count");
  await page.waitForFunction(() => document.querySelector('[data-testid="catalogue-count"]')?.textContent === "230 of 230 libraries · 0 saved");
  assert.deepEqual(await seriousViolations(page), []);

  await dialog(page).getByLabel("Search libraries").fill("KUBERNETES");
  assert.equal(await count.textContent(), "6 of 230 libraries · 0 saved");
  const row = rowNamed(page, "Kubernetes icons");
  await row.getByRole("button", { name: "Save" }).click();
  await row.getByText("74 items", { exact: true }).waitFor();

  // Stored in the personal library, then merged into the open editor, whose
  // list (new items first) is written 300 ms later.
  const kubernetesId = (await savedLibraries(page))[0].id;
  await page.waitForFunction(
    (prefix) => {
      const items = JSON.parse(localStorage.getItem("skevo_user_library") ?? "[]");
      return items.length === 75 && items[0].id.startsWith(prefix) && items[74].id === "mine";
    },
    `${kubernetesId}-`,
  );
  const saved = (await savedLibraries(page))[0];
  assert.equal(saved.items.length, 74);
  assert.equal(saved.item_names.length, 74);
  assert.match(saved.fetched_at, /Z$/);

  // The detail view with its thumbnails.
  const card = dialog(page).getByTestId("saved-library");
  assert.match(await card.textContent(), /74 items · Updated /);
  await card.getByRole("button", { name: "Browse" }).click();
  await dialog(page).getByRole("heading", { name: "Kubernetes icons" }).waitFor();
  assert.equal(await dialog(page).getByTestId("library-item").count(), 74);
  await page.waitForFunction(() => document.querySelectorAll("img.skevo-thumbnail").length === 74, null, { timeout: 60_000 });
  const search = dialog(page).getByLabel("Search 74 items");
  await search.fill("pod");
  const matching = await dialog(page).getByTestId("library-item").count();
  assert.ok(matching > 0 && matching < 74, `${matching} items match "pod"`);
  await page.keyboard.press("Escape");
  assert.equal(await search.inputValue(), "");
  await page.keyboard.press("Escape");
  await dialog(page).getByLabel("Search libraries").waitFor();

  // Refresh adds nothing new; removing keeps the items in the panel.
  await card.getByRole("button", { name: "Refresh" }).click();
  await page.waitForFunction(() => !document.querySelector('[data-testid="saved-library"] [data-loading]'));
  await card.getByRole("button", { name: "Remove" }).click();
  await card.waitFor({ state: "detached" });
  await row.getByRole("button", { name: "Save" }).waitFor();
  assert.deepEqual(await savedLibraries(page), []);
  await page.waitForTimeout(600);
  assert.equal((await userLibrary(page)).length, 75);
});

test("a library is looked at before it is saved, with its whole name; the list has one header", async () => {
  const page = await newPage();
  await openDrawing(page, [seededItem]);
  await openBrowser(page);
  assert.deepEqual(await dialog(page).getByRole("heading").allTextContents(), ["Libraries", "Browse libraries"]);
  await dialog(page).getByLabel("Search libraries").fill("piping");
  const name = rowNamed(page, "Piping and instrumentation diagram P&ID").getByText("Piping and instrumentation diagram P&ID");
  assert.ok(await name.evaluate((el) => el.scrollHeight <= el.clientHeight && el.scrollWidth <= el.clientWidth));

  await dialog(page).getByLabel("Search libraries").fill("clocks");
  await dialog(page).getByRole("button", { name: "Look inside Clocks" }).click();
  await dialog(page).getByRole("heading", { name: "Clocks" }).waitFor();
  await dialog(page).getByText("3 items · not saved yet").waitFor();
  assert.equal(await dialog(page).getByTestId("library-item").count(), 3);
  await page.waitForFunction(() => document.querySelectorAll("img.skevo-thumbnail").length === 3);
  assert.deepEqual(await savedLibraries(page), []);
  assert.deepEqual((await userLibrary(page)).map((i) => i.id), ["mine"]);

  // Saved from there: the saved library's own view, with its items in the personal library.
  await dialog(page).getByRole("button", { name: "Save", exact: true }).click();
  await dialog(page).getByRole("button", { name: "Refresh" }).waitFor();
  assert.equal((await savedLibraries(page))[0].name, "Clocks");
  await page.waitForFunction(() => JSON.parse(localStorage.getItem("skevo_user_library") ?? "[]").length === 4);

  // Back in the list, the row shows the count as a label and a named Remove button.
  await page.keyboard.press("Escape");
  const row = rowNamed(page, "Clocks");
  await row.getByText("3 items", { exact: true }).waitFor();
  assert.equal(await row.getByRole("button", { name: "3 items" }).count(), 0);
  await row.getByRole("button", { name: "Remove Clocks" }).click();
  await row.getByRole("button", { name: "Save Clocks" }).waitFor();
  assert.deepEqual(await savedLibraries(page), []);
});

test("a library whose file is missing is not saved: the reason is shown with a retry, and nothing else changes", async () => {
  const page = await newPage();
  await openDrawing(page, [seededItem]);
  await openBrowser(page);
  await dialog(page).getByLabel("Search libraries").fill("R and RStudio");
  const row = rowNamed(page, "R Icons");
  await row.getByRole("button", { name: "Save" }).click();
  const notice = page.getByRole("alert").filter({ hasText: "Failed to save library R Icons" });
  await notice.getByText("HTTP error! status: 404").waitFor();
  await row.getByRole("button", { name: "Save" }).waitFor();
  assert.equal(await dialog(page).getByTestId("saved-library").count(), 0);
  assert.deepEqual(await savedLibraries(page), []);
  assert.deepEqual((await userLibrary(page)).map((i) => i.id), ["mine"]);

  // Retry fails the same way: one notice, still nothing saved.
  await notice.getByRole("button", { name: "Retry" }).click();
  await notice.getByText("HTTP error! status: 404").waitFor();
  await row.getByRole("button", { name: "Save" }).waitFor();
  assert.equal(await page.getByRole("alert").count(), 1);
  assert.deepEqual(await savedLibraries(page), []);
});

test("the editor's libraries tab lists saved libraries and opens the browser on one", async () => {
  const page = await newPage();
  await openDrawing(page);
  // The tab: empty at first.
  await page.locator(".default-sidebar-trigger").click();
  await page.getByRole("tab", { name: "Skevo libraries" }).click();
  const tab = page.getByTestId("skevo-libraries-tab");
  await tab.getByText("No saved libraries yet. Save one to browse and use its items in your drawings.").waitFor();

  // A library saved while the tab is open appears in it.
  await tab.getByRole("button", { name: "Open library browser" }).click();
  await dialog(page).getByLabel("Search libraries").fill("Stick Figures");
  await rowNamed(page, "Stick Figures").getByRole("button", { name: "Save" }).click();
  await rowNamed(page, "Stick Figures").getByText("9 items", { exact: true }).waitFor();
  await page.keyboard.press("Escape");
  await dialog(page).waitFor({ state: "hidden" });
  await tab.getByText("9 items").waitFor();

  await tab.getByText("Stick Figures").click();
  await dialog(page).getByRole("heading", { name: "Stick Figures" }).waitFor();
  assert.equal(await dialog(page).getByTestId("library-item").count(), 9);
  // Opening the dialog again did not fetch the catalogue again.
  assert.equal(catalogue.requests.filter((p) => p === "/libraries.json").length, 4); // one per page
  assert.ok(catalogue.requests.includes(`/libraries/${KUBERNETES}`));
});

test("offline, the browser says the catalogue cannot be reached and tries again; the editor's Browse libraries opens it", async () => {
  const page = await newPage();
  await page.route("**/libraries.json", (route) => route.abort("internetdisconnected"));
  await openDrawing(page);
  await page.locator(".default-sidebar-trigger").click();
  // The editor's own link opens this app's browser, not the web site in a new window.
  await page.locator(".library-menu-browse-button").click();
  const unreachable = dialog(page).getByRole("alert", { name: "Libraries not loaded" });
  await unreachable
    .getByText("Can’t reach the library catalogue — you’re offline or the site is down. Libraries you saved still work.")
    .waitFor();
  assert.equal(page.context().pages().length, 1);
  // Said in the dialog only: no notice follows the user elsewhere.
  assert.equal(await page.locator('[role="alert"]').filter({ hasNotText: "Can’t reach" }).count(), 0);

  await page.unroute("**/libraries.json");
  await unreachable.getByRole("button", { name: "Try again" }).click();
  await dialog(page).getByTestId("catalogue-row").first().waitFor();
});
