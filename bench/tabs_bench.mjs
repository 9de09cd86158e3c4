// Tabs in Chromium against the production build: ten drawings of 1,000 real
// library elements each, opened one after another in tabs of their own (a
// middle-click on the sidebar, as a user does). Prints the JS heap after a
// collection with 1, 5 and 10 tabs open, what one editor kept alive behind
// its tab costs, and the time to switch to a tab whose editor is alive and
// to one that reopens from the store (beyond the bound of editors kept).
// Run after the front end is built: node bench/tabs_bench.mjs
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { benchRow } from "./rows.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const { startApp } = await import(join(resolve(here, "../web"), "e2e/browser.mjs"));
const { libraryElements } = await import("./fixtures.mjs");

const TABS = 10;
const ELEMENTS = 1000;
const RUNS = 3;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function scene(pool, n) {
  const elements = [];
  for (let i = 0; i < ELEMENTS; i++) {
    const e = pool[i % pool.length];
    elements.push({ ...e, id: `d${n}e${i}`, x: (e.x ?? 0) + (i % 40) * 80, y: (e.y ?? 0) + Math.floor(i / 40) * 80 });
  }
  return elements;
}

const app = await startApp();
try {
  const pool = libraryElements().slice(0, 400);
  const drawings = Array.from({ length: TABS }, (_, n) => ({ id: `c_tab${n}`, title: `Tab ${n}`, elements: scene(pool, n) }));
  const page = await app.newPage();
  // Stored the way an earlier release kept them, one at a time (the page's
  // storage holds a few MB); each start moves what it finds.
  await page.goto(`${app.origin}/`);
  for (const drawing of drawings) {
    await page.evaluate((d) => {
      const now = new Date().toISOString();
      localStorage.setItem("skevo_canvases", JSON.stringify([{ ...d, createdAt: now, updatedAt: now, appState: {} }]));
    }, drawing);
    await page.goto(`${app.origin}/`);
    await page.waitForFunction(() => localStorage.getItem("skevo_canvases") === null);
  }
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    await cdp.send("HeapProfiler.collectGarbage");
    return (await cdp.send("Runtime.getHeapUsage")).usedSize / 1e6;
  };
  // The editor of `id` shown and drawn.
  const shown = (id) =>
    page.waitForFunction(
      (id) => location.pathname === `/canvas/${id}` && [...document.querySelectorAll(".skevo-editor > form")].some(
        (f) => f.style.display !== "none" && f.querySelector("canvas.interactive")?.getBoundingClientRect().width > 0,
      ),
      id,
      { polling: "raf", timeout: 120000 },
    );

  const heaps = { 1: [], 5: [], 10: [] };
  const toLive = [];
  const toStored = [];
  for (let run = 0; run < RUNS; run++) {
    await page.evaluate(() => localStorage.removeItem("skevo-tabs"));
    await page.goto(`${app.origin}/canvas/${drawings[0].id}`);
    await shown(drawings[0].id);
    heaps[1].push(await heap());
    for (let n = 1; n < TABS; n++) {
      await page.getByRole("navigation", { name: "Sidebar" }).getByRole("link", { name: drawings[n].title, exact: true }).click({ button: "middle" });
      await shown(drawings[n].id);
      if (n + 1 === 5) heaps[5].push(await heap());
    }
    heaps[10].push(await heap());
    // Ctrl+8 shows the eighth tab, whose editor stayed alive; Ctrl+1 the
    // first, whose editor went beyond the bound.
    const time = async (key, id) => {
      const start = Date.now();
      await page.keyboard.press(key);
      await shown(id);
      return Date.now() - start;
    };
    toLive.push(await time("Control+8", drawings[7].id));
    toStored.push(await time("Control+1", drawings[0].id));
  }
  const perEditor = (median(heaps[5]) - median(heaps[1])) / 4;
  console.log(`Tabs of ${ELEMENTS.toLocaleString("en")}-element drawings (medians of ${RUNS}):`);
  for (const n of [1, 5, 10]) console.log(`  JS heap after GC, ${String(n).padStart(2)} tabs open         ${median(heaps[n]).toFixed(1)} MB`);
  console.log(`  one more editor kept alive              ${perEditor.toFixed(1)} MB`);
  console.log(`  switch to a tab whose editor is alive   ${median(toLive)} ms`);
  console.log(`  switch to a tab reopened from the store ${median(toStored)} ms`);
  benchRow("JS heap, 10 tabs of 1,000 shapes, against 1 tab", median(heaps[10]), median(heaps[1]), "MB", null);
  benchRow("switch to a live tab, against reopening one", median(toLive), median(toStored), "ms", null);
} finally {
  await app.close();
}
