// Shape libraries in Chromium (browser build, catalogue snapshot on
// 127.0.0.1): the largest fixture library's detail view, time to the first
// and the last thumbnail; and a personal library of 5,000 items in the desktop app, time to
// open a drawing and the cost of one panel change written through the
// 300 ms debounce. The longest frame is watched throughout.
//   node bench/library_bench.mjs   (after scripts/setup.sh)
import { startApp } from "../web/e2e/browser.mjs";
import { readLibraryFile, serveCatalogue } from "../web/e2e/catalogueServer.mjs";
import { By, makeHome, pageRunner, until } from "../host/e2e/harness.mjs";

const catalogue = await serveCatalogue();
const app = await startApp();

// Longest gap between animation frames from now until `stop` is called.
const WATCH = `
  window.__frames = { longest: 0, running: true };
  let last = performance.now();
  const frame = (t) => {
    window.__frames.longest = Math.max(window.__frames.longest, t - last);
    last = t;
    if (window.__frames.running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;
const longestFrame = (page) => page.evaluate(() => ((window.__frames.running = false), window.__frames.longest));

try {
  const page = await app.newPage();
  await page.context().route("https://libraries.excalidraw.com/**", async (route) => {
    const url = new URL(route.request().url());
    await route.fulfill({ response: await route.fetch({ url: `${catalogue.base}${url.pathname}` }) });
  });
  await page.goto(`${app.origin}/`);

  // 1. Save Kubernetes icons (74 items) and open its detail view.
  await page.getByRole("button", { name: "Libraries", exact: true }).click();
  await page.getByLabel("Search libraries").fill("Kubernetes icons");
  const row = page.getByTestId("catalogue-row").filter({ has: page.getByText("Kubernetes icons", { exact: true }) });
  const saveStart = Date.now();
  await row.getByRole("button", { name: "Save" }).click();
  await page.waitForFunction(() => JSON.parse(localStorage.getItem("skevo_user_library") ?? "[]").length === 74);
  const saveMs = Date.now() - saveStart;
  await page.evaluate(WATCH);
  const detail = await page.evaluate(async () => {
    const start = performance.now();
    [...document.querySelectorAll("button")].find((b) => b.textContent === "Browse").click();
    const marks = {};
    while (!marks.last) {
      const n = document.querySelectorAll("img.skevo-thumbnail").length;
      if (n >= 1 && !marks.first) marks.first = performance.now() - start;
      if (n === 74) marks.last = performance.now() - start;
      await new Promise((r) => setTimeout(r, 5));
    }
    return marks;
  });
  const detailFrame = await longestFrame(page);
  console.log(`save Kubernetes icons (74 items), click to stored: ${saveMs} ms`);
  console.log(
    `detail view: first thumbnail ${detail.first.toFixed(0)} ms, last ${detail.last.toFixed(0)} ms; longest frame ${detailFrame.toFixed(0)} ms`,
  );
} finally {
  await app.close();
  await catalogue.close();
}

// 2. A personal library of 5,000 items in the desktop app (too large for a
// browser's local storage): the fixture libraries' items with fresh ids.
const pool = [];
for (const source of [
  "youritjang/stick-figures.excalidrawlib", "thijsdev/snowflake.excalidrawlib", "h7y/dropdowns.excalidrawlib",
  "ferminrp/post-it.excalidrawlib", "kleinpetr/simple-sticky-notes.excalidrawlib", "kvchitrapu/data-sources.excalidrawlib",
]) {
  const content = readLibraryFile(source);
  for (const entry of content.libraryItems ?? content.library) pool.push(Array.isArray(entry) ? entry : entry.elements);
}
const items = [];
for (let i = 0; i < 5000; i++) {
  const elements = pool[i % pool.length];
  items.push({
    id: `bench-${i}`, status: "published", created: 1,
    elements: elements.map((e, j) => ({ ...e, id: `b${i}-${j}`, versionNonce: i * 1000 + j })),
  });
}
const sizeMb = JSON.stringify(items).length / 1e6;

const native = makeHome();
try {
  await native.startXvfb(50 + (process.pid % 9));
  const { driver } = await native.startApp(8444 + (process.pid % 1000));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 20000);
  await driver.manage().setTimeouts({ script: 300000 });
  const run = pageRunner(driver);
  // Calls to the host go through fetch(); the page's set_user_library calls
  // are timed by wrapping it.
  const WRITE_END = `
    if (!window.__writes) {
      window.__writes = [];
      const fetch0 = window.fetch;
      window.fetch = function (url, init) {
        const started = performance.now();
        const answer = fetch0.call(this, url, init);
        if (String(url).endsWith("/set_user_library")) {
          answer.then(() => window.__writes.push({ startTime: started, responseEnd: performance.now() }));
        }
        return answer;
      };
    }
    const writeEnd = async (since) => {
      for (;;) {
        const entry = window.__writes.filter((e) => e.startTime > since).pop();
        if (entry) return entry;
        await new Promise((r) => setTimeout(r, 5));
      }
    };`;
  const id = await run(
    `const [items] = args;
     await window.__SKEVO__.invoke("set_user_library", { items });
     const { id } = await window.__SKEVO__.invoke("create_canvas", { title: "Big library" });
     return id;`,
    items,
  );
  const open = await run(
    `${WATCH} ${WRITE_END}
     const [id] = args;
     const start = performance.now();
     history.pushState({}, "", "/canvas/" + id);
     window.dispatchEvent(new PopStateEvent("popstate"));
     while (!document.querySelector("canvas.interactive")) await new Promise((r) => setTimeout(r, 5));
     await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     const shown = performance.now() - start;
     // The editor takes the library in and writes it back once, 300 ms later.
     const write = await writeEnd(start);
     window.__frames.running = false;
     return { shown, written: write.responseEnd - start, longest: window.__frames.longest };`,
    id,
  );
  console.log(
    `personal library of 5,000 items (${sizeMb.toFixed(1)} MB), desktop app: drawing shown ${open.shown.toFixed(0)} ms, library written back ${open.written.toFixed(0)} ms after the route change; longest frame ${open.longest.toFixed(0)} ms`,
  );
  await new Promise((r) => setTimeout(r, 1500));
  const change = await run(
    `${WATCH} ${WRITE_END}
     const [item] = args;
     const start = performance.now();
     window.dispatchEvent(new CustomEvent("library-items-installed", { detail: [item] }));
     const write = await writeEnd(start);
     window.__frames.running = false;
     return { at: write.responseEnd - start, call: write.responseEnd - write.startTime, longest: window.__frames.longest };`,
    { ...items[0], id: "one-more", elements: items[0].elements.map((e, j) => ({ ...e, id: `new-${j}` })) },
  );
  console.log(
    `one panel change with 5,000 items: written ${change.at.toFixed(0)} ms after it (300 ms of it the debounce; the set_user_library call ${change.call.toFixed(0)} ms); longest frame ${change.longest.toFixed(0)} ms`,
  );
  const stored = await run(`return (await window.__SKEVO__.invoke("get_user_library", {})).length;`);
  console.log(`stored items after the change: ${stored}`);
} finally {
  native.stop();
}
