// The language setting in browser mode: German for the app's words (its
// pages, menus and notices), the editor and the page's language, Arabic laid out right to left with its
// words and digits, and the choice kept after a reload.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { newDrawing, seriousViolations, startApp } from "./browser.mjs";

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.close();
});

// The settings' names in the language shown when it is opened.
const ENGLISH = { sidebar: "Sidebar", settings: "Settings", appearance: "Appearance", language: "Language" };
const GERMAN = { sidebar: "Seitenleiste", settings: "Einstellungen", appearance: "Darstellung", language: "Sprache" };

async function chooseLanguage(page, names, name) {
  const sidebar = page.getByRole("navigation", { name: names.sidebar });
  await sidebar.getByRole("button", { name: names.settings }).click();
  const dialog = page.getByRole("dialog", { name: names.settings });
  await dialog.getByRole("tab", { name: names.appearance }).click();
  await dialog.getByRole("textbox", { name: names.language }).click();
  await page.getByRole("option", { name, exact: true }).click();
}

test("the editor and the page follow the language chosen; Arabic lays the page out right to left", async () => {
  const page = await app.newPage({ locale: "en-US" });
  await page.goto(`${app.origin}/`);
  await newDrawing(page, "Sprache");
  await page.goto(`${app.origin}/`);

  await chooseLanguage(page, ENGLISH, "Deutsch");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "de-DE");
  // The app's own words change at once, the open window's too.
  const dialog = page.getByRole("dialog", { name: "Einstellungen" });
  await dialog.getByRole("tab", { name: "Darstellung" }).waitFor();
  await page.getByRole("navigation", { name: "Seitenleiste" }).getByRole("link", { name: "Zeichnungen" }).waitFor();
  await dialog.getByRole("button", { name: "Schließen" }).first().click();
  await page.getByTestId("drawing-card").filter({ hasText: "Sprache" }).getByRole("link").click();
  // The editor's own words are German.
  await page.waitForFunction(() =>
    document.querySelector('[data-testid="toolbar-rectangle"]')?.closest("label")?.getAttribute("title")?.startsWith("Rechteck"),
  );
  // So are the app's words around it, the workspace's, and its notices.
  await page.getByRole("button", { name: "Zurück zur Übersicht" }).waitFor();
  await page.getByTestId("save-status").filter({ hasText: "Gespeichert" }).waitFor();
  await page.getByRole("link", { name: "Zeichnungen", exact: true }).click();
  await page.getByRole("button", { name: "Neuer Ordner" }).waitFor();
  await page.getByRole("combobox", { name: "Zeichnungen sortieren" }).waitFor();
  await page.getByRole("main").getByRole("button", { name: "Aktionen für Sprache", exact: true }).click();
  await page.getByRole("menuitem", { name: "In den Papierkorb", exact: true }).click();
  const notice = page.getByRole("status").filter({ hasText: "In den Papierkorb verschoben" });
  await notice.getByRole("button", { name: "Rückgängig" }).click();
  await page.getByTestId("drawing-card").filter({ hasText: "Sprache" }).waitFor();

  await page.goto(`${app.origin}/`);
  await chooseLanguage(page, GERMAN, "العربية");
  const arabic = page.getByRole("dialog", { name: "الإعدادات" });
  assert.equal(await page.evaluate(() => document.documentElement.dir), "rtl");
  assert.deepEqual(await seriousViolations(page), []);
  await arabic.getByRole("button", { name: "إغلاق" }).first().click();
  await arabic.waitFor({ state: "detached" });
  // The sidebar is on the right, with its words in Arabic, and dates are
  // written in Arabic with Arabic digits.
  const side = page.getByRole("navigation", { name: "الشريط الجانبي" });
  await side.getByRole("link", { name: "الرسومات" }).waitFor();
  const sidebar = await side.boundingBox();
  const main = await page.getByRole("main").boundingBox();
  assert.ok(sidebar.x > main.x, `sidebar at ${sidebar.x}, main at ${main.x}`);
  const time = await page.getByTestId("drawing-card").first().locator(".skevo-card-time").innerText();
  assert.match(time, /^اليوم في .*[\u0660-\u0669]/);

  // Kept after a reload.
  await page.reload();
  await page.getByTestId("drawing-card").first().waitFor();
  assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ["ar-SA", "rtl"]);
  await page.close();
});
