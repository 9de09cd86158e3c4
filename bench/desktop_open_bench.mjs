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
import { Builder, makeHome } from "../host/e2e/harness.mjs";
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
  }
} finally {
  await skevo?.quit().catch(() => {});
  await bare?.quit().catch(() => {});
  app.stop();
  bareServer.close();
  rmSync(bareDist, { recursive: true, force: true });
}
