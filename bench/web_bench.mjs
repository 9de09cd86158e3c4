// Workspace and sidebar with 1,000 drawings of about 100 KB of real library
// elements each, in Chromium against the production build. The page gets a
// desktop bridge whose answers are the JSON texts a host sends, parsed the
// way the bridge parses them, so the figures cover the front end's part:
//   - navigation to the workspace list shown,
//   - "canvas-updated" to the sidebar refreshed,
//   - a keystroke in the search field to the filtered list painted.
// Run after the front end is built: node bench/web_bench.mjs
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const web = resolve(here, "../web");
const { startApp } = await import(join(web, "e2e/browser.mjs"));
const { libraryElements } = await import("./fixtures.mjs");

const DRAWINGS = 1000;
const ELEMENT_BYTES = 100 * 1024;


function drawingElements(pool) {
  const elements = [];
  let size = 2;
  for (let i = 0; size < ELEMENT_BYTES; i++) {
    const element = { ...pool[i % pool.length], id: `e${i}` };
    size += JSON.stringify(element).length + 1;
    elements.push(element);
  }
  return elements;
}

// Installs window.__SKEVO__ before the app runs. `summaries` decides whether
// the host offers the command without elements.
function installBridge({ count, elementsText, summaries }) {
  const day = 86400000;
  const records = [];
  for (let i = 0; i < count; i++) {
    const at = new Date(Date.now() - i * day * 0.01).toISOString();
    records.push(`{"id":"c_${i}","title":"Drawing ${i} ${i % 7 === 0 ? "garden" : "plan"}","description":null,"created_at":"${at}","updated_at":"${at}"`);
  }
  let version = 0;
  const full = () => "[" + records.map((r) => `${r},"elements":${elementsText},"app_state":{}}`).join(",") + "]";
  const short = () => "[" + records.map((r) => `${r}}`).join(",") + "]";
  window.__benchCalls = [];
  window.__SKEVO__ = {
    invoke: async (command) => {
      window.__benchCalls.push(command);
      if (command === "list_canvases") return JSON.parse(full());
      if (command === "list_canvas_summaries" && summaries) return JSON.parse(short());
      if (command === "list_canvas_summaries") throw "Command list_canvas_summaries not found";
      if (command === "bench_rename_first") {
        version++;
        records[0] = records[0].replace(/"title":"[^"]*"/, `"title":"Renamed ${version}"`);
        return null;
      }
      return null;
    },
  };
}

// Navigation to the workspace showing `count` drawings, in ms.
async function navigation(page, count) {
  const t0 = Date.now();
  await page.goto(`${app.origin}/`);
  const text = count === 0 ? "Create your first drawing to get started." : `${count} drawings`;
  await page.getByText(text).waitFor({ timeout: 120000 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return Date.now() - t0;
}

async function baseline(app) {
  const page = await app.newPage({ viewport: { width: 1280, height: 900 } });
  await page.addInitScript(installBridge, { count: 0, elementsText: "[]", summaries: true });
  await navigation(page, 0); // warm the HTTP cache as the other runs are
  const ms = await navigation(page, 0);
  await page.close();
  return ms;
}

async function measure(app, summaries, elementsText) {
  const page = await app.newPage({ viewport: { width: 1280, height: 900 } });
  await page.addInitScript(installBridge, { count: DRAWINGS, elementsText, summaries });
  await navigation(page, DRAWINGS);
  const t0 = Date.now();
  await page.goto(`${app.origin}/`);
  await page.getByText(`${DRAWINGS} drawings`).waitFor({ timeout: 120000 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const listShown = Date.now() - t0;

  const sidebarRefresh = await page.evaluate(async () => {
    await window.__SKEVO__.invoke("bench_rename_first");
    const nav = document.querySelector('nav[aria-label="Sidebar"]');
    const start = performance.now();
    window.dispatchEvent(new Event("canvas-updated"));
    await new Promise((resolve) => {
      const check = () => (nav.textContent.includes("Renamed") ? resolve() : requestAnimationFrame(check));
      check();
    });
    return performance.now() - start;
  });

  // Keystroke to the filtered list: from the key event to the frame after the change.
  const search = page.getByLabel("Search drawings");
  await search.click();
  const keystrokes = [];
  for (const key of ["g", "a", "r", "d"]) {
    await page.evaluate(() => {
      const input = document.querySelector('input[aria-label="Search drawings"]');
      window.__keystroke = new Promise((resolve) => {
        input.addEventListener(
          "keydown",
          (event) => {
            const start = event.timeStamp;
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
          },
          { once: true },
        );
      });
    });
    await page.keyboard.press(key);
    keystrokes.push(await page.evaluate(() => window.__keystroke));
  }
  await page.close();
  return { listShown, sidebarRefresh, keystrokes };
}

const pool = libraryElements();
const elementsText = JSON.stringify(drawingElements(pool));
console.log(`${DRAWINGS} drawings, ${(elementsText.length / 1024).toFixed(0)} KB of elements each, ` +
  `${((elementsText.length * DRAWINGS) / 1e6).toFixed(0)} MB in a full listing`);
const app = await startApp();
try {
  console.log(`empty store (the app's own start):  ${await baseline(app)} ms`);
  for (const summaries of [false, true]) {
    const r = await measure(app, summaries, elementsText);
    const label = summaries ? "with list_canvas_summaries" : "full list_canvases only";
    console.log(`${label}:`);
    console.log(`  navigation to list shown      ${r.listShown.toFixed(0)} ms (goal 300 ms for the list)`);
    console.log(`  canvas-updated to sidebar     ${r.sidebarRefresh.toFixed(0)} ms`);
    console.log(`  keystroke to filtered list    ${r.keystrokes.map((k) => k.toFixed(1)).join(", ")} ms (goal 16 ms)`);
  }
} finally {
  await app.close();
}
