import { readFileSync } from "node:fs";
// Starts the production build on 127.0.0.1 and Debian's Chromium for the
// browser-mode end-to-end tests. Every request to another host is recorded.
import { chromium } from "playwright-core";
import { serve } from "../scripts/serve.mjs";

export const CHROMIUM = process.env.SKEVO_CHROMIUM ?? "/usr/bin/chromium";

// `dist`: another build to serve than the production one.
export async function startApp(dist) {
  const server = await serve(0, dist);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync",
    ],
  });
  const foreign = [];
  async function newPage(options = {}) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...options });
    context.on("request", (request) => {
      if (!request.url().startsWith(origin) && !request.url().startsWith("data:") && !request.url().startsWith("blob:")) {
        foreign.push(request.url());
      }
    });
    await context.addInitScript(readStoredDrawings);
    const page = await context.newPage();
    page.on("pageerror", (error) => console.error("page error:", error));
    return page;
  }
  return {
    origin,
    newPage,
    foreign,
    async close() {
      await browser.close();
      await new Promise((r) => server.close(r));
    },
  };
}

// Gives test pages `window.__storedDrawing(id)` and `window.__storedDrawings()`:
// what the page has stored, read from IndexedDB as it is (undefined and []
// before anything is stored).
function readStoredDrawings() {
  const read = (ask) =>
    new Promise((resolve, reject) => {
      const open = indexedDB.open("skevo-drawings");
      // No store yet: nothing is made here, the page makes it.
      open.onupgradeneeded = () => open.transaction.abort();
      open.onerror = () => resolve(undefined);
      open.onsuccess = () => {
        const db = open.result;
        const request = ask(db.transaction("drawings").objectStore("drawings"));
        request.onsuccess = () => (db.close(), resolve(request.result));
        request.onerror = () => (db.close(), reject(request.error));
      };
    });
  // A large drawing's elements are kept in parts: joined here as the page joins them.
  const whole = async (record) => {
    if (!record || record.parts === undefined) return record;
    const { parts, ...drawing } = record;
    const range = IDBKeyRange.bound(["e", record.id, 0], ["e", record.id, Infinity]);
    const stored = (await read((store) => store.getAll(range))) ?? [];
    return { ...drawing, elements: stored.slice(0, parts).flat() };
  };
  window.__storedDrawing = async (id) => whole(await read((store) => store.get(`d:${id}`)));
  window.__storedDrawings = async () =>
    Promise.all(((await read((store) => store.getAll(IDBKeyRange.bound("d:", "d:\uffff")))) ?? []).map(whole));
}

export const storedDrawing = (page, id) => page.evaluate((id) => window.__storedDrawing(id), id);

// Polls until the drawing `id` is stored in a form `check` accepts, and
// answers it. (A page function that answers a promise would end a
// waitForFunction at once: the promise itself counts as true.)
export async function waitForStored(page, id, check, timeout = 60000) {
  const end = Date.now() + timeout;
  for (;;) {
    const drawing = await storedDrawing(page, id);
    if (drawing && check(drawing)) return drawing;
    if (Date.now() > end) throw new Error(`drawing ${id} was not stored as expected`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Makes a drawing with the "New drawing" button, names it in the editor's
// header and waits until the name is stored. The page is left in the editor.
export async function newDrawing(page, name) {
  await page.getByRole("button", { name: "New drawing", exact: true }).first().click();
  await page.waitForURL(/\/canvas\/c_/);
  await page.getByRole("button", { name: /^Untitled/ }).click();
  await page.getByLabel("Drawing title").fill(name);
  await page.getByLabel("Drawing title").press("Enter");
  await page.getByRole("button", { name, exact: true }).first().waitFor();
  return new URL(page.url()).pathname.split("/").pop();
}

// axe-core's violations of impact serious or critical on the page, the
// editor package's own markup left out (it is not this app's to mend).
// Colour contrast counts as serious: every text at least 4.5:1.
const AXE = readFileSync(new URL("../node_modules/axe-core/axe.min.js", import.meta.url), "utf8");
export async function seriousViolations(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(AXE); // past the page's script policy, as the tools do
  // Colours are read once what is opening or closing has come to rest (a
  // menu fading in is not yet the colour it will be).
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(
      { exclude: [[".excalidraw"]] },
      { resultTypes: ["violations"] },
    );
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")).slice(0, 3), why: v.nodes[0]?.failureSummary }));
  });
  return found.filter((v) => v.impact === "serious" || v.impact === "critical");
}

// Picks `action` from the "⋯" menu of the drawing titled `title` in `scope`
// (a card, the list, the sidebar).
export async function itemAction(scope, title, action) {
  await scope.getByRole("button", { name: `Actions for ${title}`, exact: true }).click();
  const item = scope.page().getByRole("menuitem", { name: action, exact: true });
  await item.click();
  await item.waitFor({ state: "detached" });
}
