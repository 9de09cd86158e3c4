// Tabs in browser mode: a drawing opened in a new tab beside another, each
// keeping its shapes and its undo history across switches by click, by
// keyboard and through the workspace, Ctrl+W closing one, and the tabs back after a reload.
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

// The editor shown (the others stay alive, hidden, behind their tabs).
const shownEditor = (page) => page.locator(".skevo-editor > form:visible");

async function drawRectangle(page, x) {
  const editor = shownEditor(page);
  await editor.locator('label:has([data-testid="toolbar-rectangle"])').click();
  await page.waitForFunction(() =>
    [...document.querySelectorAll(".skevo-editor > form")]
      .find((d) => d.style.display !== "none")
      ?.querySelector('[data-testid="toolbar-rectangle"]')?.checked,
  );
  const box = await editor.locator("canvas.interactive").boundingBox();
  await page.mouse.move(box.x + x, box.y + 200);
  await page.mouse.down();
  await page.mouse.move(box.x + x + 120, box.y + 280, { steps: 6 });
  await page.mouse.up();
}

// The drawing's own editor is shown and takes input (it does a render after
// its tab is chosen).
async function showing(page, id) {
  await page.waitForURL(`${app.origin}/canvas/${id}`);
  await page.locator(`.skevo-editor > form[data-drawing="${id}"]:visible:not([inert])`).waitFor();
}

// The shown editor's own Undo (a click on its canvas to give it the
// keyboard would be a step of its history too: it changes the selection).
const undo = (page) => shownEditor(page).getByRole("button", { name: "Undo" }).click();

const live = (stored) => (stored.elements ?? []).filter((e) => !e.isDeleted).length;
const tabStrip = (page) => page.getByRole("navigation", { name: "Open drawings" });

test("tabs keep each drawing's shapes and undo history across switches, close with Ctrl+W and come back after a reload", async () => {
  const page = await app.newPage();
  await page.goto(`${app.origin}/`);
  const first = await newDrawing(page, "First");
  await page.goto(`${app.origin}/`);
  const second = await newDrawing(page, "Second");
  await page.goto(`${app.origin}/canvas/${first}`);
  await shownEditor(page).locator("canvas.interactive").waitFor();
  await drawRectangle(page, 520);
  await waitForStored(page, first, (d) => live(d) === 1);

  // The second drawing opens in a tab of its own from the sidebar's menu.
  await itemAction(page.getByRole("navigation", { name: "Sidebar" }), "Second", "Open in new tab");
  await showing(page, second);
  await tabStrip(page).getByRole("button", { name: "First", exact: true }).waitFor();
  assert.deepEqual(await tabStrip(page).locator(".skevo-tab-title").allInnerTexts(), ["First", "Second"]);
  await drawRectangle(page, 520);
  await drawRectangle(page, 720);
  await waitForStored(page, second, (d) => live(d) === 2);
  assert.deepEqual(await seriousViolations(page), []);

  // Back to the first by its tab: its history is still there, so Undo
  // takes its rectangle away (and only its own).
  await tabStrip(page).getByRole("button", { name: "First", exact: true }).click();
  await showing(page, first);
  await undo(page);
  await waitForStored(page, first, (d) => live(d) === 0);

  // Ctrl+Tab goes to the second; Undo takes back its last stroke only.
  await page.keyboard.press("Control+Tab");
  await showing(page, second);
  await undo(page);
  await waitForStored(page, second, (d) => live(d) === 1);
  assert.equal(live(await waitForStored(page, first, () => true)), 0);

  // Through the workspace and back: the tab's editor stayed alive behind
  // it, so its history is still there.
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  await sidebar.getByRole("link", { name: "Drawings", exact: true }).click();
  await page.waitForURL(`${app.origin}/`);
  await sidebar.getByRole("link", { name: "Second", exact: true }).click();
  await showing(page, second);
  await undo(page);
  await waitForStored(page, second, (d) => live(d) === 0);

  // Ctrl+1 shows the first; the tabs come back after a reload.
  await page.keyboard.press("Control+1");
  await showing(page, first);
  await page.reload();
  await tabStrip(page).getByRole("button", { name: "Second", exact: true }).waitFor();
  assert.equal(await tabStrip(page).locator('[aria-current="page"]').innerText(), "First");

  // Ctrl+W closes the tab shown and shows its neighbour; the strip goes
  // with the last but one.
  await shownEditor(page).locator("canvas.interactive").waitFor();
  await page.keyboard.press("Control+w");
  await showing(page, second);
  await tabStrip(page).waitFor({ state: "detached" });
  await page.close();
});
