// The desktop app opening a drawing of 1,000 and of 10,000 real library
// shapes, against the bare editor page (bench/bare: the editor package
// alone, its scene in local storage) in WebKitGTK's MiniBrowser, the same
// engine, under Xvfb, in interleaved pairs. Each side loads its page afresh
// and is timed from the page's navigation to the "drawing-shown" mark both
// pages make at the editor's first change that holds the scene.
//   node bench/desktop_open_bench.mjs   (after scripts/setup.sh)
import { rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { By, makeHome } from "../host/e2e/harness.mjs";
import { buildBarePage } from "./bare/build.mjs";
import { smallShapes } from "./fixtures.mjs";
import { benchRow } from "./rows.mjs";

const root = resolve(fileURLToPath(new URL("..", import.meta.url)));
const { serve } = await import(join(root, "web/scripts/serve.mjs"));
const ROUNDS = Number(process.env.ROUNDS ?? 7);
const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The mark's time from the navigation's start, once the page has made it.
async function shownAfterLoading(driver, url) {
  await driver.get(url);
  const deadline = Date.now() + 120000;
  for (;;) {
    const at = await driver.executeScript('return performance.getEntriesByName("drawing-shown")[0]?.startTime ?? null');
    if (at !== null) return at;
    if (Date.now() > deadline) throw new Error(`${url}: the drawing was not shown`);
    await driver.sleep(20);
  }
}

// The page left for the next opening has done its work: five timers in a
// row run without waiting behind anything (WebKit has no idle callbacks).
async function idle(driver) {
  await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    let free = 0;
    const next = (asked) => {
      free = performance.now() - asked < 20 ? free + 1 : 0;
      if (free === 5) done();
      else { const now = performance.now(); setTimeout(() => next(now), 0); }
    };
    const now = performance.now();
    setTimeout(() => next(now), 0);`);
}

// The longest frame while the desktop app saves a stroke on the drawing:
// the longest gap between two animation frames from the stroke's end to the
// change written ("Saving…" to "Saved"), a rectangle drawn each round.
async function saveFrames(driver, url, count) {
  await shownAfterLoading(driver, url);
  await idle(driver);
  const longest = [];
  const writing = [];
  const written = [];
  for (let round = 0; round < ROUNDS; round++) {
    await driver.executeScript(`
      const status = () => document.querySelector('[data-testid="save-status"]')?.textContent;
      window.__frames = [];
      window.__writes = [];
      let last = performance.now();
      // One loop at a time: the round before's stops.
      const loop = (window.__frameLoop = {});
      const frame = (now) => {
        if (window.__frameLoop !== loop) return;
        window.__frames.push({ end: now, gap: now - last });
        last = now;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      let start = 0;
      let was = status();
      window.__statusWatch?.disconnect();
      window.__statusWatch = new MutationObserver(() => {
        const now = status();
        if (now === was) return;
        if (now === "Saving…") start = performance.now();
        if (now === "Saved" && start) { window.__writes.push({ start, end: performance.now() }); start = 0; }
        was = now;
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
      document.querySelector("[data-testid=toolbar-rectangle]").click();`);
    const canvas = await driver.findElement(By.css("canvas.interactive"));
    const x = -200 + round * 40;
    await driver.actions().move({ origin: canvas, x, y: -60 }).press().move({ origin: canvas, x: x + 30, y: 30, duration: 100 }).release().perform();
    const released = await driver.executeScript("return performance.now()");
    const deadline = Date.now() + 120000;
    let write;
    for (;;) {
      write = await driver.executeScript("return window.__writes.find((w) => w.start >= arguments[0] - 50) ?? null", released);
      if (write) break;
      if (Date.now() > deadline) throw new Error("the stroke was not saved");
      await driver.sleep(20);
    }
    // The frame that shows "Saved" has ended once one more has.
    await driver.executeAsyncScript("requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]))");
    const longestBetween = (from, to) => driver.executeScript(
      "return Math.max(0, ...window.__frames.filter((f) => f.end > arguments[0] && f.end - f.gap < arguments[1]).map((f) => f.gap))",
      from, to,
    );
    longest.push(await longestBetween(released, write.end));
    writing.push(await longestBetween(write.start, write.end));
    written.push(write.end - released);
    await idle(driver);
  }
  const [frame, ms] = [median(longest), median(written)];
  console.log(`a stroke saved on ${count} elements, median of ${ROUNDS}: longest frame ${frame.toFixed(0)} ms from the stroke's end, ` +
    `${median(writing).toFixed(0)} ms while written ("Saving…" to "Saved"); written ${ms.toFixed(0)} ms after the stroke`);
  console.log(`  each: from the stroke's end ${longest.map((f) => f.toFixed(0)).join(", ")}; while written ${writing.map((f) => f.toFixed(0)).join(", ")}`);
  benchRow(`longest frame from a stroke's end to its change written, ${count} elements (desktop) vs one frame`, frame, 50, "ms", "1.0x");
  benchRow(`longest frame while a stroke's change is written, ${count} elements (desktop) vs one frame`, median(writing), 50, "ms", "1.0x");
}

const app = makeHome();
const bareDist = await buildBarePage();
const bareServer = await serve(0, bareDist);
const bareUrl = `http://127.0.0.1:${bareServer.address().port}/`;
let bare;
let skevo;
try {
  await app.startXvfb(80 + (process.pid % 9));
  ({ driver: skevo } = await app.startApp(8444 + (process.pid % 1000)));
  // MiniBrowser through a driver of its own, as the app is driven.
  ({ driver: bare } = await app.startApp(9444 + (process.pid % 1000), [], MINIBROWSER, 1, "MiniBrowser"));
  for (const driver of [skevo, bare]) await driver.manage().setTimeouts({ script: 120000 });

  for (const count of (process.env.SKEVO_BENCH_COUNTS ?? "1000,10000").split(",").map(Number)) {
    const elements = smallShapes(count);
    const { id } = app.cli("create_canvas", JSON.stringify({ title: `Bench ${count}` }));
    const args = join(app.home, "save.json");
    writeFileSync(args, JSON.stringify({ id, elements, appState: {} }));
    app.cli("save_canvas", `@${args}`);
    const skevoUrl = `skevo://localhost/canvas/${id}`;
    await bare.get(bareUrl);
    const kept = await bare.executeScript((scene) => {
      localStorage.setItem("bare-scene", scene);
      return JSON.parse(localStorage.getItem("bare-scene")).elements.length;
    }, JSON.stringify({ elements }));
    if (kept !== count) throw new Error(`the bare page holds ${kept} of ${count} elements`);

    const figures = { skevo: [], bare: [] };
    const open = {
      // Both show the same part of the drawing: the editor's starting view,
      // kept as the drawing's view (one with none is fitted to the window).
      async skevo() {
        await skevo.executeScript(
          (drawing) => localStorage.setItem("skevo:views", JSON.stringify({ [drawing]: { scrollX: 0, scrollY: 0, zoom: 1, at: Date.now() } })),
          id,
        );
        figures.skevo.push(await shownAfterLoading(skevo, skevoUrl));
        await skevo.get("skevo://localhost/");
        await idle(skevo);
      },
      async bare() {
        figures.bare.push(await shownAfterLoading(bare, bareUrl));
        await bare.get("about:blank");
        await idle(bare);
      },
    };
    // Each opening follows one of the other side: an engine that has just
    // loaded its own page a moment before loads it again far faster (seen
    // here as a third of the time for the bare page).
    for (let round = 0; round < ROUNDS; round++) {
      await open.skevo();
      await open.bare();
    }
    const [s, b] = [median(figures.skevo), median(figures.bare)];
    console.log(`${count} elements, medians of ${ROUNDS} interleaved pairs: desktop ${s.toFixed(0)} ms, bare page in MiniBrowser ${b.toFixed(0)} ms, ${(s / b).toFixed(2)}x`);
    const each = (list) => list.map((ms) => ms.toFixed(0)).join(", ");
    console.log(`  each: desktop ${each(figures.skevo)}; bare ${each(figures.bare)}`);
    benchRow(`open to the drawing shown, ${count} elements (desktop vs the editor alone in MiniBrowser)`, s, b, "ms", "1.1x");
    if (count >= 10000) await saveFrames(skevo, skevoUrl, count);
  }
} finally {
  await skevo?.quit().catch(() => {});
  await bare?.quit().catch(() => {});
  app.stop();
  bareServer.close();
  rmSync(bareDist, { recursive: true, force: true });
}
