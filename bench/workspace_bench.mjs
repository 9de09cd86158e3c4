// The workspace with 1,000 and 10,000 drawings, each with a stored preview,
// and 10,000 in 500 folders (100 at the top with four inside each, one
// drawing in 21 left at the top), in Chromium against the production build. The page gets a desktop bridge
// whose answers are what the host sends (summaries, preview images of a few
// KB, search results), so the figures cover the front end's part:
//   - navigation to the first cards shown, and to their previews drawn,
//   - the longest frame while the workspace opens,
//   - frames while the grid is scrolled from top to bottom,
//   - a keystroke in the search field to the filtered list painted.
// The empty workspace is the reference for the start.
// Run after the front end is built: node bench/workspace_bench.mjs
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { benchRow } from "./rows.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const { startApp } = await import(join(resolve(here, "../web"), "e2e/browser.mjs"));

// Drawings, and folders they are spread over (0: none).
// SKEVO_BENCH_FOLDERS_ONLY=1: the folders' case alone; SKEVO_BENCH_COUNTS=1000:
// the cases of that many drawings alone.
const SIZES = (process.env.SKEVO_BENCH_FOLDERS_ONLY ? [[10000, 500]] : [[1000, 0], [10000, 0], [10000, 500]]).filter(
  ([count]) => !process.env.SKEVO_BENCH_COUNTS || process.env.SKEVO_BENCH_COUNTS.split(",").map(Number).includes(count),
);
const RUNS = 3;

// The folders: `count / 5` at the top, four inside each.
function foldersOf(count) {
  const folders = [];
  const at = new Date(Date.UTC(2026, 0, 1)).toISOString();
  for (let t = 0; t < count / 5; t++) {
    folders.push({ id: `f_${t}`, name: `Project ${t}`, parent_id: null, created_at: at, updated_at: at, drawing_count: 0 });
    for (let i = 0; i < 4; i++) {
      folders.push({ id: `f_${t}_${i}`, name: `Part ${i}`, parent_id: `f_${t}`, created_at: at, updated_at: at, drawing_count: 0 });
    }
  }
  return folders;
}

// What the host holds: the summaries of `count` drawings, spread over the
// folders (one in 21 at the top).
function summariesOf(count, folders = []) {
  const words = ["garden", "plan", "database", "kitchen", "roadmap", "sketch", "network", "office"];
  const summaries = [];
  for (let i = 0; i < count; i++) {
    const at = new Date(Date.UTC(2026, 0, 1) + (count - i) * 60000).toISOString();
    summaries.push({
      id: `c_${i}`, title: `Drawing ${i} ${words[i % words.length]}`, description: null,
      created_at: at, updated_at: at, pinned: false, has_preview: true,
      folder_id: folders.length > 0 && i % 21 !== 0 ? folders[i % folders.length].id : null,
    });
  }
  for (const s of summaries) {
    const folder = folders.find((f) => f.id === s.folder_id);
    if (folder) folder.drawing_count++;
  }
  return summaries;
}

// A handful of real PNGs of a few KB, drawn once in a page of their own as
// the editor's export makes them, as data URLs.
async function previewImages(app) {
  const page = await app.newPage();
  await page.goto("about:blank");
  const made = await page.evaluate(async () => {
    const out = [];
    for (let v = 0; v < 8; v++) {
      const canvas = new OffscreenCanvas(320, 200);
      const g = canvas.getContext("2d");
      g.fillStyle = "#fff";
      g.fillRect(0, 0, 320, 200);
      g.lineWidth = 2;
      for (let k = 0; k < 25; k++) {
        g.strokeStyle = ["#1e1e1e", "#e03131", "#2f9e44", "#1971c2"][(k + v) % 4];
        g.beginPath();
        g.moveTo((k * 37 + v * 11) % 300, (k * 23 + v * 7) % 180);
        g.lineTo((k * 53 + v * 5) % 320, (k * 41 + v * 13) % 200);
        g.stroke();
        g.strokeRect((k * 29 + v) % 280, (k * 17 + v) % 170, 20 + (k % 5) * 6, 12 + (k % 3) * 8);
      }
      const blob = await canvas.convertToBlob({ type: "image/png" });
      out.push(await new Promise((r) => { const f = new FileReader(); f.onload = () => r(f.result); f.readAsDataURL(blob); }));
    }
    return out;
  });
  await page.context().close();
  return made;
}

// Installs window.__SKEVO__ before the app runs, and a watch of long frames.
// As through the real bridge, each answer is JSON text fetched from outside
// the page and parsed in a task of its own; the drawings' summaries are
// served by the bench from memory, as quickly as the host answers (see `open`).
function installBridge({ images, summariesUrl, folders }) {
  window.__bench = { longest: 0, blocking: 0, frames: [] };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      // A frame's blocking time is what its tasks took past 50 ms each (and
      // its rendering): a frame of many short tasks that nothing needed
      // painted between is long, yet the page answered input throughout.
      window.__bench.blocking = Math.max(window.__bench.blocking, entry.blockingDuration);
      if (entry.duration <= window.__bench.longest) continue;
      window.__bench.longest = entry.duration;
      // What the longest frame was made of (SKEVO_BENCH_FRAMES=1 prints it).
      window.__bench.worst = {
        at: Math.round(entry.startTime),
        duration: Math.round(entry.duration),
        blocking: Math.round(entry.blockingDuration),
        render: Math.round(entry.renderStart ? entry.startTime + entry.duration - entry.renderStart : 0),
        layout: Math.round(entry.styleAndLayoutStart ? entry.startTime + entry.duration - entry.styleAndLayoutStart : 0),
        scripts: entry.scripts.map((script) => ({
          by: script.invoker,
          in: `${script.sourceURL.split("/").pop()} ${script.sourceFunctionName}`,
          ms: Math.round(script.duration),
          forcedLayout: Math.round(script.forcedStyleAndLayoutDuration),
        })),
      };
    }
  }).observe({ type: "long-animation-frame", buffered: true });
  const listed = () => fetch(summariesUrl).then((response) => response.text()).then(JSON.parse);
  const answer = (value) => new Promise((resolve) => setTimeout(() => resolve(JSON.parse(JSON.stringify(value))), 0));
  window.__SKEVO__ = {
    invoke: async (command, args) => {
      if (command === "list_canvas_summaries") return listed();
      if (command === "list_folders") return answer(folders);
      if (command === "list_trashed_canvases" || command === "list_trashed_folders") return answer([]);
      if (command === "load_canvas_previews") {
        return answer(args.ids.map((id) => ({ id, image: images[Number(id.slice(2)) % images.length] })));
      }
      if (command === "search_canvases") {
        const q = String(args.query).toLowerCase();
        const found = (await listed()).filter((s) => s.title.includes(q)).slice(0, 50);
        return answer(found.map((s) => ({ ...s, snippet: `a \u0002${q}\u0003 here` })));
      }
      if (command === "get_db_info") return answer({ path: "/tmp/bench.db", is_default: true });
      return null;
    },
  };
}

// The longest frame so far, and with SKEVO_BENCH_FRAMES=1 what it was made of.
async function longestFrame(page, what) {
  await page.stopProfile?.();
  const { longest, worst } = await page.evaluate(() => window.__bench);
  if (process.env.SKEVO_BENCH_FRAMES && worst) console.log(`  longest frame, ${what}: ${JSON.stringify(worst)}`);
  return longest;
}

// The most blocking time of any frame so far.
const blocking = (page) => page.evaluate(() => window.__bench.blocking);

const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function open(app, count, images, folderCount = 0) {
  const page = await app.newPage({ viewport: { width: 1280, height: 900 } });
  const folders = foldersOf(folderCount);
  summaries.text = JSON.stringify(summariesOf(count, folders));
  await page.addInitScript(installBridge, { images, summariesUrl: summaries.url, folders });
  const name = `workspace-${count}${folderCount ? `-in-${folderCount}` : ""}`;
  if (process.env.SKEVO_BENCH_PROFILE && !profiled.has(name)) {
    profiled.add(name);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    await cdp.send("Profiler.start");
    // SKEVO_BENCH_TRACE=1 keeps a browser trace of the same opening beside it.
    const browser = page.context().browser();
    const trace = join(process.env.SKEVO_BENCH_PROFILE, `${name}.trace.json`);
    mkdirSync(process.env.SKEVO_BENCH_PROFILE, { recursive: true });
    if (process.env.SKEVO_BENCH_TRACE) {
      await browser.startTracing(page, { path: trace, categories: ["devtools.timeline", "v8.execute", "disabled-by-default-devtools.timeline", "blink.user_timing", "loading"] });
    }
    page.stopProfile = async () => {
      page.stopProfile = null;
      const { profile } = await cdp.send("Profiler.stop");
      writeFileSync(join(process.env.SKEVO_BENCH_PROFILE, `${name}.cpuprofile`), JSON.stringify(profile));
      if (process.env.SKEVO_BENCH_TRACE) await browser.stopTracing();
    };
  }
  const t0 = Date.now();
  await page.goto(`${app.origin}/`);
  const text = "No drawings yet";
  if (count === 0) {
    await page.getByText(text).waitFor({ timeout: 120000 });
    await settle(page);
    return { page, firstCards: Date.now() - t0, longestOpen: await longestFrame(page, "empty workspace"), blockingOpen: await blocking(page) };
  }
  // With folders, their cards come first and fill the first screen.
  await page.getByTestId(folderCount > 0 ? "folder-card" : "drawing-card").first().waitFor({ timeout: 120000 });
  await settle(page);
  const firstCards = Date.now() - t0;
  if (folderCount > 0) {
    return { page, firstCards, previews: firstCards, longestOpen: await longestFrame(page, `${count} in folders`), blockingOpen: await blocking(page) };
  }
  // Every card in view shows its picture.
  await page.waitForFunction(() => {
    const cards = [...document.querySelectorAll('[data-testid="drawing-card"]')].filter((c) => c.getBoundingClientRect().top < innerHeight);
    return cards.length > 0 && cards.every((c) => c.querySelector("img")?.complete);
  }, null, { timeout: 120000 });
  await settle(page);
  const previews = Date.now() - t0;
  const longestOpen = await longestFrame(page, `${count} drawings`);
  return { page, firstCards, previews, longestOpen, blockingOpen: await blocking(page) };
}

// From the top into a folder (a click on its card) to its drawings shown.
async function intoFolder(page) {
  await page.evaluate(() => (window.__bench.longest = 0));
  const t0 = Date.now();
  await page.getByTestId("folder-card").first().getByRole("link").click();
  await page.waitForURL(/\/folder\//);
  await page.getByTestId("drawing-card").first().waitFor({ timeout: 120000 });
  await settle(page);
  return { shown: Date.now() - t0, longest: await page.evaluate(() => window.__bench.longest) };
}

// Scrolls the workspace from top to bottom in steps of one screen per frame
// (far faster than a person does), then answers the frame gaps.
async function scroll(page) {
  return page.evaluate(async () => {
    const main = document.querySelector("main");
    const gaps = [];
    let last = performance.now();
    window.__bench.longest = 0;
    while (main.scrollTop + main.clientHeight < main.scrollHeight - 1 && gaps.length < 600) {
      main.scrollTop += main.clientHeight / 2;
      const t = await new Promise((r) => requestAnimationFrame(r));
      gaps.push(t - last);
      last = t;
    }
    await new Promise((r) => setTimeout(r, 500)); // previews of the last screens arrive
    gaps.sort((a, b) => a - b);
    return {
      frames: gaps.length,
      median: gaps[Math.floor(gaps.length / 2)],
      longest: gaps[gaps.length - 1],
      over50: gaps.filter((g) => g > 50).length,
      longestTask: window.__bench.longest,
    };
  });
}

// Each keystroke is timed from its event to the first frame painted with
// every card in view matching what has been typed.
async function keystrokes(page) {
  await page.getByLabel("Search drawings").click();
  const times = [];
  let typed = "";
  for (const key of ["g", "a", "r", "d"]) {
    typed += key;
    await page.evaluate((query) => {
      const input = document.querySelector('input[aria-label="Search drawings"]');
      const filtered = () => {
        const cards = [...document.querySelectorAll('[data-testid="drawing-card"]')].filter((card) => {
          const box = card.getBoundingClientRect();
          return box.bottom > 0 && box.top < innerHeight;
        });
        return cards.length > 0 && cards.every((card) => card.textContent.toLowerCase().includes(query));
      };
      window.__keystroke = new Promise((resolve) => {
        input.addEventListener("keydown", (event) => {
          const start = event.timeStamp;
          const frame = () => requestAnimationFrame(() => {
            // The state seen in this frame is what it paints.
            if (filtered()) setTimeout(() => resolve(performance.now() - start), 0);
            else frame();
          });
          frame();
        }, { once: true });
      });
    }, typed);
    await page.keyboard.press(key);
    times.push(await page.evaluate(() => window.__keystroke));
  }
  return times;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// The summaries the open page's bridge fetches, from a server of their own
// (an intercepted request would cross the browser's debugging protocol).
const summaries = { text: "[]", url: "" };
const summariesServer = createServer((request, response) => {
  response.writeHead(200, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" });
  response.end(summaries.text);
});
await new Promise((done) => summariesServer.listen(0, "127.0.0.1", done));
summaries.url = `http://127.0.0.1:${summariesServer.address().port}/summaries`;
// SKEVO_BENCH_DIST serves another build (one not minified, to read a
// profile); SKEVO_BENCH_PROFILE=dir keeps the CPU profile of each case's
// first opening there.
const app = await startApp(process.env.SKEVO_BENCH_DIST);
const profiled = new Set();
try {
  const images = await previewImages(app);
  const empty = [];
  const emptyLongest = [];
  const emptyBlocking = [];
  for (let r = 0; r < RUNS; r++) {
    const { page, firstCards, longestOpen, blockingOpen } = await open(app, 0, images);
    empty.push(firstCards);
    emptyLongest.push(longestOpen);
    emptyBlocking.push(blockingOpen);
    await page.close();
  }
  console.log(`empty workspace (the reference, medians of ${RUNS}): shown ${median(empty)} ms, ` +
    `longest frame ${median(emptyLongest).toFixed(0)} ms (the app's own start), most blocking in a frame ${median(emptyBlocking).toFixed(0)} ms`);
  for (const [count, folderCount] of SIZES) {
    const runs = [];
    for (let r = 0; r < RUNS; r++) {
      const { page, ...figures } = await open(app, count, images, folderCount);
      if (folderCount > 0) {
        figures.folder = await intoFolder(page);
        // In the folder, a search looks through every drawing.
        figures.keys = await keystrokes(page);
      } else {
        figures.scroll = await scroll(page);
        figures.keys = await keystrokes(page);
      }
      runs.push(figures);
      await page.close();
    }
    const m = (f) => median(runs.map(f));
    const label = folderCount > 0 ? `${count} drawings in ${folderCount} folders` : `${count} drawings`;
    console.log(`${label} with previews (medians of ${RUNS}):`);
    if (folderCount > 0) {
      console.log(`  first folders shown           ${m((r) => r.firstCards)} ms  (${(m((r) => r.firstCards) / median(empty)).toFixed(2)}x the empty workspace)`);
      console.log(`  longest frame while opening   ${m((r) => r.longestOpen).toFixed(0)} ms, most blocking in a frame ${m((r) => r.blockingOpen).toFixed(0)} ms`);
      console.log(`  into a folder, its drawings   ${m((r) => r.folder.shown)} ms, longest frame ${m((r) => r.folder.longest).toFixed(0)} ms`);
      const keys = runs.flatMap((r) => r.keys);
      console.log(`  keystroke to filtered list    ${keys.map((k) => k.toFixed(0)).join(", ")} ms (searching all the drawings from a folder)`);
      benchRow(`workspace, ${label}: keystroke to filtered list, median vs one frame`, median(keys), 16.7, "ms", "1.0x");
      continue;
    }
    console.log(`  first cards shown             ${m((r) => r.firstCards)} ms  (${(m((r) => r.firstCards) / median(empty)).toFixed(2)}x the empty workspace)`);
    console.log(`  previews in view drawn        ${m((r) => r.previews)} ms`);
    console.log(`  longest frame while opening   ${m((r) => r.longestOpen).toFixed(0)} ms (long animation frames; goal 50 ms), ` +
      `most blocking in a frame ${m((r) => r.blockingOpen).toFixed(0)} ms`);
    console.log(`  scroll top to bottom          ${m((r) => r.scroll.frames)} frames, median ${m((r) => r.scroll.median).toFixed(1)} ms, ` +
      `longest ${m((r) => r.scroll.longest).toFixed(0)} ms, ${m((r) => r.scroll.over50)} over 50 ms`);
    console.log(`  keystroke to filtered list    ${runs.flatMap((r) => r.keys).map((k) => k.toFixed(0)).join(", ")} ms (goal 16 ms)`);
    const keys = runs.flatMap((r) => r.keys);
    benchRow(`workspace, ${count} drawings: longest frame while opening vs one frame (50 ms)`, m((r) => r.longestOpen), 50, "ms", "1.0x");
    // Flat from none to many: what the drawings add to the app's own start.
    benchRow(`workspace, ${count} drawings: longest frame while opening vs the empty workspace`, m((r) => r.longestOpen), median(emptyLongest), "ms", "1.1x");
    benchRow(`workspace, ${count} drawings: keystroke to filtered list, median vs one frame`, median(keys), 16.7, "ms", "1.0x");
    benchRow(`workspace, ${count} drawings: keystroke to filtered list, slowest vs one frame`, Math.max(...keys), 16.7, "ms", "1.0x");
  }
} finally {
  await app.close();
  summariesServer.close();
}
