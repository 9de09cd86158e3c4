// Shape libraries in the desktop app: the catalogue and library files come
// from a local server named in the app's environment; saved libraries and
// the personal library land in the app's database.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { serveCatalogue } from "../../web/e2e/catalogueServer.mjs";
import { By, makeHome, until, waitFor } from "./harness.mjs";

const app = makeHome();
let driver;
let catalogue;

before(async () => {
  catalogue = await serveCatalogue();
  app.env.SKEVO_LIBRARY_CATALOGUE_URL = catalogue.catalogueUrl;
  app.env.SKEVO_LIBRARY_FILES_BASE = catalogue.base;
  await app.startXvfb(70 + (process.pid % 9));
  ({ driver } = await app.startApp(8444 + (process.pid % 1000)));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 20000);
});

after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
  await catalogue?.close();
});

// Looked up afresh where it is used: the dialog may have drawn it again.
const searchField = () => driver.wait(until.elementLocated(By.css('input[aria-label="Search libraries"]')), 10000);

const textOf = (css) => driver.executeScript("return document.querySelector(arguments[0])?.textContent ?? null", css);

// A catalogue row's button, found by its label ("Save Clocks", ...).
function rowButton(label) {
  return driver.findElement(By.css(`tr[data-testid='catalogue-row'] button[aria-label=${JSON.stringify(label)}]`));
}
// The text of a catalogue row's last cell: the item count once saved.
const rowState = (name) =>
  driver.executeScript(
    `return [...document.querySelectorAll("tr[data-testid=catalogue-row]")]
       .find((row) => [...row.querySelectorAll("p")].some((p) => p.textContent === arguments[0]))
       ?.lastElementChild.textContent ?? null;`,
    name,
  );


test("save a library into the database and the open editor, browse it from the editor's tab, remove it", async () => {
  const { id } = app.cli("create_canvas", JSON.stringify({ title: "Libraries" }));
  await driver.get(`skevo://localhost/canvas/${id}`);
  await driver.wait(until.elementLocated(By.css("canvas.interactive")), 20000);

  // The sidebar is drawn once the drawing is shown.
  await driver.wait(until.elementLocated(By.xpath("//nav//button[normalize-space()='Libraries']")), 20000).click();
  await waitFor(async () => (await textOf('[data-testid="catalogue-count"]')) === "230 of 230 libraries · 0 saved");
  await (await searchField()).sendKeys("clocks");
  await (await rowButton("Save Clocks")).click();
  await waitFor(async () => (await rowState("Clocks")) === "3 itemsRemove");

  // The row counts the catalogue's item names at once; the content follows.
  await waitFor(async () => app.cli("get_saved_libraries")[0]?.fetched_at);
  const [saved] = app.cli("get_saved_libraries");
  assert.equal(saved.name, "Clocks");
  assert.equal(saved.items.length, 3);
  // The open editor merged the items and wrote its library back.
  await waitFor(async () => app.cli("get_user_library").length === 3);
  assert.ok(app.cli("get_user_library").every((item) => item.id.startsWith(`${saved.id}-`)));

  // A library whose file the server does not have is not saved: the notice says why.
  await (await searchField()).clear();
  await (await searchField()).sendKeys("R and RStudio");
  await (await rowButton("Save R Icons")).click();
  await waitFor(async () => {
    const notices = await driver.executeScript("return [...document.querySelectorAll('[role=alert]')].map((n) => n.textContent);");
    return notices.some((text) => text.includes("Failed to save library R Icons") && text.includes("HTTP error! status: 404"));
  });
  await waitFor(async () => (await rowButton("Save R Icons").isEnabled()));
  assert.equal(app.cli("get_saved_libraries").length, 1);
  assert.equal(app.cli("get_user_library").length, 3);

  // Close, then open the Clocks detail view from the editor's own sidebar tab.
  await driver.executeScript("document.querySelector('.mantine-Modal-close').click()");
  await waitFor(async () => (await textOf(".mantine-Modal-content")) === null || !(await driver.findElement(By.css(".mantine-Modal-content")).isDisplayed()));
  await driver.findElement(By.css(".default-sidebar-trigger")).click();
  await driver.wait(until.elementLocated(By.css('[role="tab"][title="Skevo libraries"]')), 10000).click();
  const tab = await driver.wait(until.elementLocated(By.css('[data-testid="skevo-libraries-tab"]')), 10000);
  await tab.findElement(By.xpath(`.//*[text()='Clocks']`)).click();
  await driver.wait(until.elementLocated(By.xpath("//h2[text()='Clocks']")), 10000);
  await waitFor(async () => (await driver.findElements(By.css("img.skevo-thumbnail"))).length === 3, 30000);

  // Back to the list and remove it: the items stay in the personal library.
  // Buttons are clicked from the page, once they are there: a pointer click
  // can land on a tooltip or a view that is still changing.
  const clickButton = (label, within) =>
    waitFor(() =>
      driver.executeScript(
        `const [label, within] = arguments;
         const scope = within
           ? [...document.querySelectorAll("[data-testid=saved-library]")].find((c) => c.textContent.includes(within))
           : document;
         const button = scope && [...scope.querySelectorAll("button")].find(
           (b) => b.getAttribute("aria-label") === label || b.textContent.trim() === label);
         if (!button || button.disabled) return false;
         button.click();
         return true;`,
        label,
        within,
      ),
    );
  await clickButton("Back to libraries");
  await clickButton("Remove", "Clocks");
  await waitFor(async () => app.cli("get_saved_libraries").length === 0);
  assert.equal(app.cli("get_user_library").length, 3);
});
