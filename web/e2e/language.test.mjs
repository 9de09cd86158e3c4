// The language setting in browser mode: German for the editor and the
// page's language, Arabic laid out right to left with its own digits in
// dates, and the choice kept after a reload.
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

async function chooseLanguage(page, name) {
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  await sidebar.getByRole("button", { name: "Settings" }).click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.getByRole("tab", { name: "Appearance" }).click();
  await dialog.getByRole("textbox", { name: "Language" }).click();
  await page.getByRole("option", { name, exact: true }).click();
  return dialog;
}

test("the editor and the page follow the language chosen; Arabic lays the page out right to left", async () => {
  const page = await app.newPage({ locale: "en-US" });
  await page.goto(`${app.origin}/`);
  await newDrawing(page, "Sprache");
  await page.goto(`${app.origin}/`);

  const dialog = await chooseLanguage(page, "Deutsch");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "de-DE");
  await dialog.getByRole("button", { name: "Close" }).first().click();
  await page.getByTestId("drawing-card").filter({ hasText: "Sprache" }).getByRole("link").click();
  // The editor's own words are German.
  await page.waitForFunction(() =>
    document.querySelector('[data-testid="toolbar-rectangle"]')?.closest("label")?.getAttribute("title")?.startsWith("Rechteck"),
  );

  await page.goto(`${app.origin}/`);
  const arabic = await chooseLanguage(page, "العربية");
  assert.equal(await page.evaluate(() => document.documentElement.dir), "rtl");
  assert.deepEqual(await seriousViolations(page), []);
  await arabic.getByRole("button", { name: "Close" }).first().click();
  await arabic.waitFor({ state: "detached" });
  // The sidebar is on the right, and dates are written with Arabic digits.
  const sidebar = await page.getByRole("navigation", { name: "Sidebar" }).boundingBox();
  const main = await page.getByRole("main").boundingBox();
  assert.ok(sidebar.x > main.x, `sidebar at ${sidebar.x}, main at ${main.x}`);
  const time = await page.getByTestId("drawing-card").first().locator(".skevo-card-time").innerText();
  assert.match(time, /[\u0660-\u0669]/);

  // Kept after a reload.
  await page.reload();
  await page.getByTestId("drawing-card").first().waitFor();
  assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ["ar-SA", "rtl"]);
  await page.close();
});
