// A drawing with 10 pictures of 1 MB each in the desktop app, through the
// bridge and the store as the page's storage client drives them: the first
// save (pictures, then the drawing), a later autosave (the drawing only:
// the pictures are known to be stored) and opening it (the drawing, then its
// pictures), each against the same drawing without pictures.
//   node bench/pictures_bench.mjs   (after scripts/setup.sh)
import { By, makeHome, pageRunner, until } from "../host/e2e/harness.mjs";
import { libraryElements } from "./fixtures.mjs";

const PICTURES = 10;
const PICTURE_BYTES = 1 << 20;
const ROUNDS = 5;

const app = makeHome();
try {
  await app.startXvfb(140 + (process.pid % 9));
  const { driver } = await app.startApp(12444 + (process.pid % 1000));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 60000);
  const run = pageRunner(driver);
  const figures = await run(
    `const [pool, pictures, bytes, rounds] = args;
     const invoke = (command, a) => window.__SKEVO__.invoke(command, a);
     const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
     const time = async (f) => { const s = performance.now(); await f(); return performance.now() - s; };
     // 1 MB of random bytes each (a picture does not compress), as data URLs.
     const files = Array.from({ length: pictures }, (_, i) => {
       const raw = new Uint8Array(bytes);
       for (let o = 0; o < bytes; o += 65536) crypto.getRandomValues(raw.subarray(o, o + 65536));
       let text = "";
       for (let o = 0; o < bytes; o += 32768) text += String.fromCharCode(...raw.subarray(o, o + 32768));
       return { id: "bench-" + i + "-" + Math.random().toString(36).slice(2), mimeType: "image/png", dataURL: "data:image/png;base64," + btoa(text), created: Date.now() };
     });
     const shapes = pool.map((e, i) => ({ ...e, id: "s" + i }));
     const images = files.map((f, i) => ({ id: "img" + i, type: "image", fileId: f.id, x: i * 10, y: 0, width: 100, height: 100, version: 1 }));
     const withPictures = [...shapes, ...images];
     const ids = files.map((f) => f.id);
     const out = { first: [], later: [], plain: [], open: [], openPlain: [] };
     for (let r = 0; r < rounds; r++) {
       const { id } = await invoke("create_canvas", { title: "pictures" });
       const { id: plainId } = await invoke("create_canvas", { title: "plain" });
       const round = files.map((f) => ({ ...f, id: f.id + "-" + r }));
       const roundImages = images.map((e, i) => ({ ...e, fileId: round[i].id }));
       out.first.push(await time(async () => {
         const missing = await invoke("missing_files", { ids: round.map((f) => f.id) });
         await invoke("save_files", { files: round.filter((f) => missing.includes(f.id)) });
         await invoke("save_canvas", { id, elements: [...shapes, ...roundImages], appState: {} });
       }));
       out.later.push(await time(() => invoke("save_canvas", { id, elements: [...shapes, ...roundImages], appState: { n: r } })));
       out.plain.push(await time(() => invoke("save_canvas", { id: plainId, elements: shapes, appState: { n: r } })));
       out.open.push(await time(async () => {
         const canvas = await invoke("load_canvas", { id });
         const used = canvas.elements.filter((e) => e.type === "image").map((e) => e.fileId);
         await invoke("load_files", { ids: used });
       }));
       out.openPlain.push(await time(() => invoke("load_canvas", { id: plainId })));
     }
     const scene = JSON.stringify(shapes).length;
     return { scene, first: median(out.first), later: median(out.later), plain: median(out.plain), open: median(out.open), openPlain: median(out.openPlain) };`,
    libraryElements().slice(0, 400),
    PICTURES,
    PICTURE_BYTES,
    ROUNDS,
  );
  await driver.quit().catch(() => {});
  if (figures?.error) throw new Error(figures.error);
  const ms = (x) => `${x.toFixed(1)} ms`;
  console.log(`drawing: ${(figures.scene / 1024).toFixed(0)} KB of elements; ${PICTURES} pictures of ${PICTURE_BYTES >> 20} MB (medians of ${ROUNDS})`);
  console.log(`first save (pictures, then the drawing)     ${ms(figures.first)}`);
  console.log(`later autosave, with pictures               ${ms(figures.later)}`);
  console.log(`autosave of the same drawing, no pictures   ${ms(figures.plain)}   ratio ${(figures.later / figures.plain).toFixed(2)}x`);
  console.log(`open with its pictures                      ${ms(figures.open)}`);
  console.log(`open of the same drawing, no pictures       ${ms(figures.openPlain)}   ratio ${(figures.open / figures.openPlain).toFixed(2)}x`);
} finally {
  app.stop();
}
