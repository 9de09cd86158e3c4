// The desktop app under Xvfb: the command bridge against a plain fetch from
// the app's own scheme, and start-up against WebKitGTK's MiniBrowser and
// chromium --app loading the same build from a local server.
//   node bench/native_bench.mjs   (after scripts/setup.sh)
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, brotliDecompressSync, constants as zlibConstants } from "node:zlib";
import { By, makeHome, until } from "../host/e2e/harness.mjs";
import { libraryElements } from "./fixtures.mjs";
import { benchRow } from "./rows.mjs";

const root = resolve(fileURLToPath(new URL("..", import.meta.url)));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Real elements, and one label past ASCII as most drawings have somewhere
// (an accent, an arrow): the page's engine reads text that is all ASCII
// faster, so a scene without one would flatter the bridge.
function sceneOf(bytes) {
  const pool = libraryElements();
  const elements = [];
  for (let i = 0, size = 0; size < bytes; i++) {
    const element = { ...pool[i % pool.length], id: `e${i}` };
    size += JSON.stringify(element).length;
    elements.push(element);
  }
  const label = pool.find((e) => e.type === "text") ?? pool[0];
  elements.push({ ...label, id: "label", type: "text", text: "Caf\u00e9 \u2192 plan", originalText: "Caf\u00e9 \u2192 plan" });
  return elements;
}

async function bridgeFigures(driver) {
  const asset = execFileSync("ls", ["-S", join(root, "web/dist/assets")], { encoding: "utf8" }).split("\n")[0];
  const run = (body, ...args) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const time = async (f, n) => { const t = []; for (let i = 0; i < n; i++) { const s = performance.now(); await f(); t.push(performance.now() - s); } t.sort((a, b) => a - b); return t[Math.floor(n / 2)]; };
       (async (args) => { ${body} })(Array.from(arguments).slice(0, -1)).then(done, (e) => done({ error: String(e) }));`,
      ...args,
    );
  const small = await run(`return time(() => window.__SKEVO__.invoke("load_canvas", { id: "c_none" }), 200);`);
  const smallFloor = await run(`return time(() => fetch("/index.html").then((r) => r.text()), 200);`);
  // A pool of real elements goes over WebDriver; the page repeats it to 10 MB.
  const prepared = await run(
    `const [pool] = args;
     const elements = [];
     for (let i = 0, size = 0; size < 10 * 1024 * 1024; i++) {
       const element = { ...pool[i % pool.length], id: "e" + i };
       size += JSON.stringify(element).length;
       elements.push(element);
     }
     window.__bench = { elements, id: (await window.__SKEVO__.invoke("create_canvas", { title: "bench" })).id };
     return JSON.stringify({ id: window.__bench.id, elements, appState: {} }).length;`,
    sceneOf(200 << 10),
  );
  const save = await run(`const { id, elements } = window.__bench;
     return time(() => window.__SKEVO__.invoke("save_canvas", { id, elements, appState: {} }), 5);`);
  const load = await run(`return time(() => window.__SKEVO__.invoke("load_canvas", { id: window.__bench.id }), 5);`);
  // What the page itself does with the answer: the JSON text made into values.
  const parse = await run(`const text = JSON.stringify(await window.__SKEVO__.invoke("load_canvas", { id: window.__bench.id }));
     return time(() => { JSON.parse(text); }, 5);`);
  const floor = await run(
    `const [asset] = args;
     const bytes = (await (await fetch("/assets/" + asset)).arrayBuffer()).byteLength;
     const ms = await time(() => fetch("/assets/" + asset).then((r) => r.arrayBuffer()), 20);
     return ms / (bytes / 1e6);`,
    asset,
  );
  for (const value of [small, smallFloor, prepared, save, load, parse, floor]) if (value?.error) return value;
  // The app decompresses an embedded file for each request: the floor is the
  // fetch less that, timed here on the same bytes packed as the build packs
  // them (text at brotli quality 9), so that it stays a transfer's time.
  const bytes = readFileSync(join(root, "web/dist/assets", asset));
  const packed = brotliCompressSync(bytes, { params: { [zlibConstants.BROTLI_PARAM_QUALITY]: 9 } });
  const unpack = [];
  for (let i = 0; i < 20; i++) {
    const started = performance.now();
    brotliDecompressSync(packed);
    unpack.push(performance.now() - started);
  }
  const unpackPerMb = median(unpack) / (bytes.length / 1e6);
  return { small, smallFloor, save, load, parse, mb: prepared / 1e6, floorPerMb: floor - unpackPerMb, unpackPerMb };
}

// Peak proportional set size of a process tree, sampled until `done` resolves.
function sampleTreePss(rootPid, done) {
  let peak = 0;
  const pss = (pid) => {
    try {
      const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      return Number(/Pss:\s+(\d+)/.exec(text)?.[1] ?? 0);
    } catch {
      return 0;
    }
  };
  const children = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
    } catch {
      return [];
    }
  };
  const timer = setInterval(() => {
    const stack = [rootPid];
    let total = 0;
    while (stack.length) {
      const pid = stack.pop();
      total += pss(pid);
      stack.push(...children(pid));
    }
    peak = Math.max(peak, total);
  }, 50);
  return done.then(() => {
    clearInterval(timer);
    return peak / 1024;
  });
}

// A local server for the other browsers: the build, with a probe in the page
// that reports when the workspace shows its (empty) list.
async function probeServer() {
  const { createServer } = await import("node:http");
  const dist = join(root, "web/dist");
  // A script of the page's own origin: the page's content policy refuses an
  // inline one (it allows only its own by their hashes).
  const probeScript = `(function () {
    var check = function () {
      if (document.body && document.body.textContent.indexOf("No drawings yet") >= 0) {
        requestAnimationFrame(function () { fetch("/__ready"); });
      } else setTimeout(check, 10);
    };
    check();
  })();`;
  const probe = `<script src="/__probe.js"></script>`;
  let ready = () => {};
  const server = createServer((req, res) => {
    if (req.url === "/__ready") {
      ready();
      res.end();
      return;
    }
    if (req.url === "/__probe.js") {
      res.writeHead(200, { "Content-Type": "text/javascript" });
      res.end(probeScript);
      return;
    }
    let file = join(dist, decodeURIComponent(req.url.split("?")[0]));
    if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) file = join(dist, "index.html");
    let body = readFileSync(file);
    if (file.endsWith("index.html")) body = Buffer.from(body.toString().replace("</head>", probe + "</head>"));
    const types = { ".js": "text/javascript", ".css": "text/css", ".html": "text/html", ".woff2": "font/woff2" };
    res.writeHead(200, { "Content-Type": types[file.slice(file.lastIndexOf("."))] ?? "application/octet-stream" });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { server, url: `http://127.0.0.1:${server.address().port}/`, onReady: (f) => (ready = f) };
}

// Starts a program, waits until it reports the list shown, and measures the
// time and the peak memory of its process tree until then and for five
// seconds after: a web process keeps growing for a few seconds after the page
// shows, so a shorter watch compares each program at another point of that.
async function startOnce(command, args, env, readyWhen) {
  const started = performance.now();
  const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let resolveReady;
  const readyPromise = new Promise((r) => (resolveReady = r));
  readyWhen(child, () => resolveReady(performance.now() - started));
  // Whatever is not read is drained, so a talkative program never blocks.
  child.stdout.resume();
  child.stderr.resume();
  const ms = await Promise.race([readyPromise, new Promise((r) => setTimeout(() => r(NaN), 60000))]);
  const settled = new Promise((r) => setTimeout(r, 5000));
  const peak = await sampleTreePss(child.pid, settled);
  child.kill("SIGKILL");
  await new Promise((r) => setTimeout(r, 300));
  return { ms, mb: peak };
}

async function startupFigures(app, runs = 5) {
  const probe = await probeServer();
  const results = { skevo: [], MiniBrowser: [], chromium: [] };
  const mini = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
  for (let i = 0; i < runs; i++) {
    results.skevo.push(
      await startOnce(join(root, "build/skevo"), [], app.env, (child, ready) => {
        // The app logs to standard error when it has answered the page's
        // first list of drawings (which the page then shows; the others are
        // timed to the list shown).
        child.stderr.on("data", (d) => String(d).includes("first list of drawings answered") && ready());
      }),
    );
    probe.onReady(() => {});
    results.MiniBrowser.push(
      await startOnce(mini, [probe.url], app.env, (_child, ready) => probe.onReady(ready)),
    );
    results.chromium.push(
      await startOnce(
        "/usr/bin/chromium",
        [`--app=${probe.url}`, `--user-data-dir=${join(app.home, `chromium-${i}`)}`, "--no-first-run", "--disable-gpu",
          "--no-sandbox", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-quic"],
        app.env,
        (_child, ready) => probe.onReady(ready),
      ),
    );
  }
  probe.server.close();
  const summary = {};
  for (const [name, list] of Object.entries(results)) {
    summary[name] = { ms: median(list.map((r) => r.ms)), mb: median(list.map((r) => r.mb)) };
  }
  return summary;
}

async function main() {
  const app = makeHome();
  try {
    await app.startXvfb(70 + (process.pid % 9));
    const { driver } = await app.startApp(6444 + (process.pid % 1000));
    await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 20000);
    await driver.manage().setTimeouts({ script: 300000 });
    const b = await bridgeFigures(driver);
    await driver.quit().catch(() => {});
    if (b.error) throw new Error(b.error);
    console.log("bridge (median):");
    console.log(`  small command round trip   ${b.small.toFixed(2)} ms; fetch of index.html ${b.smallFloor.toFixed(2)} ms; ratio ${(b.small / b.smallFloor).toFixed(2)}x`);
    const floor = b.floorPerMb * b.mb;
    console.log(`  save_canvas ${b.mb.toFixed(1)} MB        ${b.save.toFixed(0)} ms; floor ${floor.toFixed(0)} ms; ratio ${(b.save / floor).toFixed(2)}x`);
    console.log(`  load_canvas ${b.mb.toFixed(1)} MB        ${b.load.toFixed(0)} ms; floor ${floor.toFixed(0)} ms; ratio ${(b.load / floor).toFixed(2)}x`);
    console.log(`  the same, against the floor and parsing the text (${b.parse.toFixed(0)} ms): ratio ${(b.load / (floor + b.parse)).toFixed(2)}x`);
    console.log(`  (floor: a fetch of an embedded file from skevo://, scaled to the same bytes, less its decompression: ${(b.unpackPerMb * b.mb).toFixed(0)} ms)`);
    benchRow(`bridge save_canvas ${b.mb.toFixed(1)} MB vs a fetch of the same bytes`, b.save, floor, "ms", "1.2x");
    benchRow(`bridge load_canvas ${b.mb.toFixed(1)} MB vs a fetch of the same bytes`, b.load, floor, "ms", "1.2x");
    benchRow(`bridge load_canvas ${b.mb.toFixed(1)} MB vs a fetch of the same bytes and their parse`, b.load, floor + b.parse, "ms", "1.2x");

    const s = await startupFigures(app);
    console.log("start-up to the workspace's list shown (median of 5), peak PSS of the process tree:");
    for (const [name, r] of Object.entries(s)) console.log(`  ${name.padEnd(12)} ${r.ms.toFixed(0)} ms  ${r.mb.toFixed(0)} MB`);
    const ratio = (a, b) => (a / b).toFixed(2);
    console.log(`  skevo / MiniBrowser: time ${ratio(s.skevo.ms, s.MiniBrowser.ms)}x, memory ${ratio(s.skevo.mb, s.MiniBrowser.mb)}x (goal 1.0x)`);
    benchRow("start-up to the workspace shown vs MiniBrowser", s.skevo.ms, s.MiniBrowser.ms, "ms", "1.0x");
    benchRow("start-up peak PSS vs MiniBrowser", s.skevo.mb, s.MiniBrowser.mb, "MB", "1.0x");
    console.log(`  skevo / chromium:    time ${ratio(s.skevo.ms, s.chromium.ms)}x (goal 0.8x), memory ${ratio(s.skevo.mb, s.chromium.mb)}x (goal 0.7x)`);
  } finally {
    app.stop();
  }
}

await main();
