// The browser build against the bare editor page (bench/bare: the editor
// package alone, its scene in local storage), side by side in Chromium, in
// interleaved pairs: opening a drawing of 1,000 and of 10,000 real library
// shapes, a counted change to the drawing written, and the JS heap after
// a collection with the drawing open.
//   node bench/bare_bench.mjs   (after the front end is built)
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { buildBarePage } from "./bare/build.mjs";
import { smallShapes } from "./fixtures.mjs";
import { benchRow } from "./rows.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const web = resolve(here, "../web");
const require = createRequire(join(web, "package.json"));
const { chromium } = require("playwright-core");
const { serve } = await import(join(web, "scripts/serve.mjs"));
const { CHROMIUM } = await import(join(web, "e2e/browser.mjs"));

const ROUNDS = Number(process.env.ROUNDS ?? 5);
const PROFILES = process.env.SKEVO_BENCH_PROFILE;
if (PROFILES) mkdirSync(PROFILES, { recursive: true });
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const bareDist = await buildBarePage();

// SKEVO_BENCH_DIST serves another build of the app (one not minified, to read a profile).
const skevoServer = await serve(0, process.env.SKEVO_BENCH_DIST);
const bareServer = await serve(0, bareDist);
const origin = (server) => `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({
  executablePath: CHROMIUM,
  // No back-forward cache: a page left for the next round would stay in
  // memory and count in the heap measured after it.
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--js-flags=--expose-gc", "--disable-features=BackForwardCache"],
});

// Each side: one page whose origin holds the drawing; `open()` answers the
// time from navigation to the editor drawn, `edit()` from the end of a
// stroke to the change written, `heap()` the bytes in use after a collection.
async function side(kind, elements) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const base = kind === "skevo" ? origin(skevoServer) : origin(bareServer);
  let url;
  if (kind === "skevo") {
    // Stored the way an earlier release kept it; the first start moves it.
    await page.goto(`${base}/`);
    await page.evaluate((elements) => {
      const now = new Date().toISOString();
      localStorage.setItem("skevo_canvases", JSON.stringify([{ id: "c_bench", title: "Bench", createdAt: now, updatedAt: now, elements, appState: {} }]));
    }, elements);
    await page.goto(`${base}/`);
    await page.waitForFunction(() => localStorage.getItem("skevo_canvases") === null);
    url = `${base}/canvas/c_bench`;
  } else {
    await page.goto(`${base}/`);
    await page.evaluate((elements) => localStorage.setItem("bare-scene", JSON.stringify({ elements })), elements);
    url = `${base}/`;
  }
  // Both show the same part of the drawing: Skevo opens at the view kept for
  // the drawing, here the editor's own starting view, which the bare page
  // shows. (A drawing opened with no view kept is fitted to the window
  // instead: at 1,000 shapes that draws every shape, each into a canvas of
  // its own, where the starting view draws a fifth of them.)
  const keepView = () =>
    page.evaluate(() => localStorage.setItem("skevo:views", JSON.stringify({ c_bench: { scrollX: 0, scrollY: 0, zoom: 1, at: Date.now() } })));
  // The drawing is shown in the first frame whose animation callback finds
  // the editor's canvas (and in Skevo the editor's header) in the page: that
  // frame is painted with it. Noted from inside the page on both sides, so
  // that what either runs after that frame does not count.
  await page.addInitScript((needsHeader) => {
    // Long frames (long animation frames: over 50 ms) as they end.
    window.__frames = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__frames.push({ end: entry.startTime + entry.duration, duration: entry.duration });
    }).observe({ type: "long-animation-frame", buffered: true });
    const look = () => {
      const ready = document.querySelector("canvas.interactive") && (!needsHeader || document.querySelector('[data-testid="save-status"]'));
      if (ready) window.__shownAt = performance.now();
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }, kind === "skevo");
  const cdp = await context.newCDPSession(page);
  let opened = 0;
  let edited = 0;
  let snapshotted = false;
  let lastLongest = 0;
  let lastWriting = 0;
  return {
    async open() {
      // SKEVO_BENCH_PROFILE=dir keeps the page's CPU profile of each side's
      // first opening there (`<side>-<count>.cpuprofile`, for DevTools).
      // SKEVO_BENCH_TRACE=n keeps a browser trace of the n-th opening (1: the
      // first, with nothing cached yet) as `<side>-<count>.trace.json`.
      const profiling = PROFILES && opened++ === 0;
      const tracing = Number(process.env.SKEVO_BENCH_TRACE) === opened;
      if (tracing) {
        await browser.startTracing(page, { path: join(PROFILES, `${kind}-${elements.length}.trace.json`), categories: ["devtools.timeline", "v8", "v8.execute", "disabled-by-default-devtools.timeline", "blink.user_timing", "loading", "netlog"] });
      }
      if (profiling) {
        await cdp.send("Profiler.enable");
        await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
        await cdp.send("Profiler.start");
      }
      if (kind === "skevo") await keepView();
      await page.goto(url, { waitUntil: "commit" });
      const shown = await page.waitForFunction(() => window.__shownAt, null, { timeout: 120000 }).then((found) => found.jsonValue());
      if (tracing) await browser.stopTracing();
      if (profiling) {
        const { profile } = await cdp.send("Profiler.stop");
        writeFileSync(join(PROFILES, `${kind}-${elements.length}.cpuprofile`), JSON.stringify(profile));
      }
      return shown;
    },
    // Both pages note each write as { start, end }; the change is written
    // by the first write that starts after the stroke ends.
    async edit() {
      // With SKEVO_BENCH_PROFILE, the first edit's CPU profile too
      // (`<side>-<count>-edit.cpuprofile`): from the stroke to its change written.
      const profiling = PROFILES && edited++ === 0;
      if (profiling) {
        await cdp.send("Profiler.enable");
        await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
        await cdp.send("Profiler.start");
      }
      await page.evaluate((kind) => {
        window.__writes = [];
        if (kind !== "skevo") return;
        const status = () => document.querySelector('[data-testid="save-status"]')?.textContent;
        // A write runs from "Saving…" to the next "Saved"; a change made
        // meanwhile shows "Unsaved", and its own write starts afresh.
        let start = 0;
        let last = status();
        const poll = () => {
          const s = status();
          if (s !== last) {
            if (s === "Saving…") start = performance.now();
            if (s === "Saved" && start) {
              window.__writes.push({ start, end: performance.now() });
              start = 0;
            }
            last = s;
          }
          setTimeout(poll, 1);
        };
        poll();
      }, kind);
      await page.evaluate(() => document.querySelector('[data-testid="toolbar-rectangle"]').click());
      await page.mouse.move(500, 300);
      await page.mouse.down();
      await page.mouse.move(600, 380, { steps: 5 });
      const released = await page.evaluate(() => performance.now());
      await page.mouse.up();
      const after = (released) => window.__writes.find((w) => w.start >= released)?.end;
      await page.waitForFunction(after, released, { timeout: 120000 }).catch(async (error) => {
        const writes = await page.evaluate(() => window.__writes);
        throw new Error(`${kind}: no write after the stroke (writes ${JSON.stringify(writes)}, stroke ended at ${released}): ${error.message}`);
      });
      const written = (await page.evaluate(after, released)) - released;
      if (profiling) {
        const { profile } = await cdp.send("Profiler.stop");
        writeFileSync(join(PROFILES, `${kind}-${elements.length}-edit.cpuprofile`), JSON.stringify(profile));
      }
      // The longest frame that ended after the stroke, up to the change
      // written (its observer is told a moment after a frame ends).
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      const longestBetween = (from, to) => page.evaluate(
        ([from, to]) => Math.max(0, ...window.__frames.filter((f) => f.end > from && f.end - f.duration < to).map((f) => f.duration)),
        [from, to],
      );
      lastLongest = await longestBetween(released, released + written);
      // The same while the change is written only (after the editor's own
      // work on the stroke's end).
      const write = await page.evaluate((released) => window.__writes.find((w) => w.start >= released), released);
      lastWriting = await longestBetween(write.start, write.end);
      return written;
    },
    // Once the page is idle: what it does after the drawing is shown (the
    // version kept at opening) is not what it holds.
    async heap() {
      for (let i = 0; i < 3; i++) await page.evaluate(() => new Promise((r) => requestIdleCallback(() => r(), { timeout: 5000 })));
      await cdp.send("HeapProfiler.collectGarbage");
      await cdp.send("HeapProfiler.collectGarbage");
      const used = (await cdp.send("Runtime.getHeapUsage")).usedSize;
      // With SKEVO_BENCH_PROFILE, a measure also keeps a heap snapshot beside
      // the CPU profiles (`<side>-<count>.heapsnapshot`): the first, or the
      // one after opening SKEVO_BENCH_SNAPSHOT_AT times.
      if (PROFILES && !snapshotted && opened === Number(process.env.SKEVO_BENCH_SNAPSHOT_AT ?? 1)) {
        snapshotted = true;
        const chunks = [];
        const take = (event) => chunks.push(event.chunk);
        cdp.on("HeapProfiler.addHeapSnapshotChunk", take);
        await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
        cdp.off("HeapProfiler.addHeapSnapshotChunk", take);
        writeFileSync(join(PROFILES, `${kind}-${elements.length}.heapsnapshot`), chunks.join(""));
      }
      return used;
    },
    longest: () => lastLongest,
    writing: () => lastWriting,
    close: () => context.close(),
  };
}

try {
  // SKEVO_BENCH_COUNTS=1000 measures one size alone.
  for (const count of (process.env.SKEVO_BENCH_COUNTS ?? "1000,10000").split(",").map(Number)) {
    const elements = smallShapes(count);
    const bytes = JSON.stringify(elements).length;
    const sides = { skevo: await side("skevo", elements), bare: await side("bare", elements) };
    const figures = { skevo: { open: [], edit: [], heap: [], longest: [], writing: [] }, bare: { open: [], edit: [], heap: [], longest: [], writing: [] } };
    for (let round = 0; round < ROUNDS; round++) {
      for (const kind of round % 2 ? ["bare", "skevo"] : ["skevo", "bare"]) {
        figures[kind].open.push(await sides[kind].open());
        figures[kind].heap.push(await sides[kind].heap());
        figures[kind].edit.push(await sides[kind].edit());
        figures[kind].longest.push(sides[kind].longest());
        figures[kind].writing.push(sides[kind].writing());
      }
    }
    const row = (label, key, unit, goal, scale = 1) => {
      const s = median(figures.skevo[key]) / scale;
      const b = median(figures.bare[key]) / scale;
      console.log(`  ${label.padEnd(34)} ${s.toFixed(1).padStart(8)} ${unit}  bare ${b.toFixed(1).padStart(8)} ${unit}  ${(s / b).toFixed(2)}x`);
      benchRow(`${label}, ${count} elements (browser build vs the editor alone)`, s, b, unit, goal);
    };
    console.log(`${count} elements (${(bytes / 1e6).toFixed(1)} MB), medians of ${ROUNDS} interleaved pairs:`);
    row("open to the editor drawn", "open", "ms", "1.1x");
    row("stroke end to the change written", "edit", "ms", "1.2x");
    row("JS heap after GC, drawing open", "heap", "MB", "1.1x", 1e6);
    // The longest frame from the end of a stroke to its change written,
    // against one frame of 50 ms (the bare page's, which writes to local
    // storage, beside it).
    const longest = median(figures.skevo.longest);
    console.log(`  ${"longest frame, stroke end to written".padEnd(34)} ${longest.toFixed(1).padStart(8)} ms  bare ${median(figures.bare.longest).toFixed(1).padStart(8)} ms  (goal 50 ms)`);
    benchRow(`longest frame from a stroke's end to its change written, ${count} elements (browser build) vs one frame`, longest, 50, "ms", "1.0x");
    const writing = median(figures.skevo.writing);
    console.log(`  ${"longest frame while written".padEnd(34)} ${writing.toFixed(1).padStart(8)} ms  bare ${median(figures.bare.writing).toFixed(1).padStart(8)} ms  (goal 50 ms)`);
    benchRow(`longest frame while a stroke's change is written, ${count} elements (browser build) vs one frame`, writing, 50, "ms", "1.0x");
    await sides.skevo.close();
    await sides.bare.close();
  }
} finally {
  await browser.close();
  skevoServer.close();
  bareServer.close();
  rmSync(bareDist, { recursive: true, force: true });
}
