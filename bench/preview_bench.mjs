// What a drawing's preview costs beside the save it follows, in the desktop
// app under Xvfb: drawings of real library elements (and one with a picture
// of about 3 MB) are opened in the editor and changed; each change is saved,
// and the preview is made again once saves pause (or, when the last one was
// slow to render, when the drawing is left). The page's timeline gives the
// save, the preview's rendering and its storing; the frames are watched
// while the preview renders.
//   node bench/preview_bench.mjs   (after scripts/setup.sh)
import { By, makeHome, pageRunner, until } from "../host/e2e/harness.mjs";
import { libraryElements } from "./fixtures.mjs";

const SIZES = [100, 1000, 5000];
const ROUNDS = 3;

const app = makeHome();
try {
  await app.startXvfb(40 + (process.pid % 9));
  const { driver } = await app.startApp(3444 + (process.pid % 1000));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 60000);
  await driver.manage().setTimeouts({ script: 600000 });
  const run = pageRunner(driver);

  // Stores the drawings; answers their ids and sizes.
  const drawings = await run(
    `const [pool, sizes] = args;
     const invoke = (command, a) => window.__SKEVO__.invoke(command, a);
     const layout = (n) => Array.from({ length: n }, (_, i) => {
       const e = pool[i % pool.length];
       return { ...e, id: "e" + i, x: (e.x ?? 0) + (i % 50) * 80, y: (e.y ?? 0) + Math.floor(i / 50) * 80 };
     });
     const out = [];
     for (const n of sizes) {
       const { id } = await invoke("create_canvas", { title: n + " elements" });
       const elements = layout(n);
       await invoke("save_canvas", { id, elements, appState: {} });
       out.push({ id, label: n + " elements", bytes: JSON.stringify(elements).length });
     }
     // A photograph-like picture: noise does not compress, as a photo barely does.
     const canvas = new OffscreenCanvas(1200, 800);
     const g = canvas.getContext("2d");
     const pixels = g.createImageData(1200, 800);
     for (let o = 0; o < pixels.data.length; o += 65536) crypto.getRandomValues(pixels.data.subarray(o, Math.min(o + 65536, pixels.data.length)));
     for (let o = 3; o < pixels.data.length; o += 4) pixels.data[o] = 255;
     g.putImageData(pixels, 0, 0);
     const blob = await canvas.convertToBlob({ type: "image/png" });
     const dataURL = await new Promise((r) => { const f = new FileReader(); f.onload = () => r(f.result); f.readAsDataURL(blob); });
     const file = { id: "bench-picture-" + Date.now(), mimeType: "image/png", dataURL, created: Date.now() };
     await invoke("save_files", { files: [file] });
     const elements = [...layout(100), { ...pool[0], id: "picture", type: "image", fileId: file.id, status: "saved",
       x: 0, y: -900, width: 1200, height: 800, scale: [1, 1], crop: null, version: 1 }];
     const { id } = await invoke("create_canvas", { title: "picture" });
     await invoke("save_canvas", { id, elements, appState: {} });
     out.push({ id, label: "100 elements + picture of " + (blob.size / 1048576).toFixed(1) + " MB", bytes: JSON.stringify(elements).length });
     return out;`,
    libraryElements().slice(0, 400),
    SIZES,
  );
  if (drawings?.error) throw new Error(drawings.error);

  const results = [];
  for (const drawing of drawings) {
    await run(
      `const [id] = args;
       history.pushState({}, "", "/canvas/" + id);
       window.dispatchEvent(new PopStateEvent("popstate"));
       while (!document.querySelector("canvas.interactive")) await new Promise((r) => setTimeout(r, 5));`,
      drawing.id,
    );
    await driver.wait(until.elementLocated(By.css('[data-testid="save-status"]')), 60000);
    const rounds = [];
    for (let r = 0; r < ROUNDS; r++) {
      // Watch frames and wait for a new save and a new preview after the change.
      await run(`
        const since = performance.now();
        const gaps = [];
        let last = since;
        const frame = (t) => { gaps.push([t, t - last]); last = t; if (!window.__done) requestAnimationFrame(frame); };
        window.__done = false;
        requestAnimationFrame(frame);
        window.__round = { since, gaps };`);
      await driver.executeScript('document.querySelector("[data-testid=toolbar-rectangle]").click()');
      const canvas = await driver.findElement(By.css("canvas.interactive"));
      await driver.actions().move({ origin: canvas, x: -100 + r * 30, y: -80 }).press()
        .move({ origin: canvas, x: -20 + r * 30, y: -20, duration: 100 }).release().perform();
      // The preview follows the pause after the save, or (a slow one) leaving the drawing.
      const round = await run(
        `const [id] = args;
         const { since, gaps } = window.__round;
         const latest = (name) => performance.getEntriesByName(name).find((e) => e.startTime >= since);
         const start = performance.now();
         const go = (path) => { history.pushState({}, "", path); window.dispatchEvent(new PopStateEvent("popstate")); };
         while (!latest("skevo:save") && performance.now() - start < 120000) await new Promise((r) => setTimeout(r, 20));
         const waited = performance.now();
         while (!latest("skevo:preview-store") && performance.now() - waited < 3000) await new Promise((r) => setTimeout(r, 20));
         const afterPause = Boolean(latest("skevo:preview-store"));
         if (!afterPause) go("/");
         while (!latest("skevo:preview-store") && performance.now() - start < 120000) await new Promise((r) => setTimeout(r, 20));
         window.__done = true;
         const save = latest("skevo:save"), render = latest("skevo:preview-render"), store = latest("skevo:preview-store");
         if (!save || !render || !store) return { error: "no save or preview was seen" };
         const during = gaps.filter(([t, g]) => t >= render.startTime && t - g <= render.startTime + render.duration).map(([, g]) => g);
         const [preview] = await window.__SKEVO__.invoke("load_canvas_previews", { ids: [id] });
         if (!afterPause) {
           go("/canvas/" + id);
           while (!document.querySelector("canvas.interactive")) await new Promise((r) => setTimeout(r, 5));
         }
         return { save: save.duration, render: render.duration, store: store.duration, afterPause,
                  longest: Math.max(0, ...during), previewBytes: preview ? preview.image.length : 0 };`,
        drawing.id,
      );
      if (round?.error) throw new Error(`${drawing.label}: ${round.error}`);
      rounds.push(round);
    }
    results.push({ drawing, rounds });
  }
  await driver.quit().catch(() => {});

  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`preview after a save, desktop app (medians of ${ROUNDS} changes):`);
  for (const { drawing, rounds } of results) {
    const m = (f) => median(rounds.map(f));
    const preview = m((r) => r.render) + m((r) => r.store);
    console.log(`  ${drawing.label} (${(drawing.bytes / 1024).toFixed(0)} KB of elements)`);
    console.log(`    save ${m((r) => r.save).toFixed(0)} ms; preview ${preview.toFixed(0)} ms ` +
      `(render ${m((r) => r.render).toFixed(0)}, store ${m((r) => r.store).toFixed(0)}) = ${(preview / m((r) => r.save)).toFixed(2)}x the save; ` +
      `preview ${(m((r) => r.previewBytes) / 1024).toFixed(1)} KB; longest frame while rendering ${m((r) => r.longest).toFixed(0)} ms; ` +
      `made after the pause ${rounds.filter((r) => r.afterPause).length} of ${rounds.length} times, else on leaving`);
  }
} finally {
  app.stop();
}
