// A 10,000-element drawing (real library elements) in the desktop app under
// Xvfb: route change to the editor shown, and a counted change to the row
// written, with the longest frame while the save runs.
//   node bench/editor_bench.mjs   (after scripts/setup.sh)
import { By, makeHome, pageRunner, until } from "../host/e2e/harness.mjs";
import { libraryElements } from "./fixtures.mjs";


const pool = () => libraryElements().slice(0, 400);

const app = makeHome();
try {
  await app.startXvfb(50 + (process.pid % 9));
  const { driver } = await app.startApp(8444 + (process.pid % 1000));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 20000);
  await driver.manage().setTimeouts({ script: 300000 });
  const run = pageRunner(driver);

  const id = await run(
    `const [pool] = args;
     const elements = [];
     for (let i = 0; i < 10000; i++) {
       const e = pool[i % pool.length];
       elements.push({ ...e, id: "e" + i, x: (e.x ?? 0) + (i % 100) * 60, y: (e.y ?? 0) + Math.floor(i / 100) * 60 });
     }
     const { id } = await window.__SKEVO__.invoke("create_canvas", { title: "Ten thousand" });
     await window.__SKEVO__.invoke("save_canvas", { id, elements, appState: {} });
     return id;`,
    pool(),
  );

  // Route change (as a click in the sidebar makes it) to the editor drawn.
  const open = await run(
    `const [id] = args;
     const start = performance.now();
     history.pushState({}, "", "/canvas/" + id);
     window.dispatchEvent(new PopStateEvent("popstate"));
     while (!document.querySelector("canvas.interactive")) await new Promise((r) => setTimeout(r, 5));
     await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     return performance.now() - start;`,
    id,
  );
  await driver.wait(until.elementLocated(By.css('[data-testid="save-status"]')), 20000);
  await new Promise((r) => setTimeout(r, 3000)); // let a first save (view fields) settle

  // A counted change (one more rectangle; the whole scene is saved) to the
  // row written, watching the frames meanwhile.
  await run(`
    const status = () => document.querySelector('[data-testid="save-status"]').textContent;
    const watch = { gaps: [], marks: {} };
    let last = performance.now();
    const frame = (t) => { watch.gaps.push([t, t - last]); last = t; if (!watch.marks.saved) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    const poll = () => {
      const s = status(), now = performance.now();
      if (s === "Unsaved" && !watch.marks.unsaved) watch.marks.unsaved = now;
      if (s === "Saving..." && !watch.marks.saving) watch.marks.saving = now;
      if (s === "Saved" && watch.marks.saving && !watch.marks.saved) watch.marks.saved = now;
      if (!watch.marks.saved) setTimeout(poll, 1);
    };
    poll();
    window.__watch = watch;
  `);
  await driver.executeScript('document.querySelector("[data-testid=toolbar-rectangle]").click()');
  const canvas = await driver.findElement(By.css("canvas.interactive"));
  await driver.actions().move({ origin: canvas, x: -60, y: -60 }).press().move({ origin: canvas, x: 40, y: 20, duration: 150 }).release().perform();
  const save = await run(`
    const start = performance.now();
    while (!window.__watch.marks.saved && performance.now() - start < 60000) await new Promise((r) => setTimeout(r, 20));
    const m = window.__watch.marks;
    const longest = (from, to) => Math.max(0, ...window.__watch.gaps.filter(([t]) => t >= from && t <= to + 50).map(([, g]) => g));
    return { total: m.saved - m.unsaved, saving: m.saved - m.saving, counted: m.unsaved ? 0 : 99999,
             longestFrame: longest(m.saving, m.saved), longestWhileDrawing: longest(0, m.unsaved) };
  `);
  await driver.quit().catch(() => {});
  if (open?.error || save?.error) throw new Error(open?.error ?? save?.error);
  if (!(save.counted < 5000) || !Number.isFinite(save.saving)) throw new Error(`no save was seen: ${JSON.stringify(save)}`);
  console.log("10,000 elements in the desktop app:");
  console.log(`  route change to the editor shown         ${open.toFixed(0)} ms`);
  console.log(`  counted change to the row written        ${save.total.toFixed(0)} ms (of which the autosave's wait after the last change; the save itself ${save.saving.toFixed(0)} ms)`);
  console.log(`  longest frame while the save runs        ${save.longestFrame.toFixed(0)} ms (goal: none over 50 ms)`);
  console.log(`  longest frame while drawing the shape    ${save.longestWhileDrawing.toFixed(0)} ms (the editor redrawing 10,000 elements)`);
} finally {
  app.stop();
}
