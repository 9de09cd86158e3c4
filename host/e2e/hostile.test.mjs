// Hostile and broken content in the real desktop app: embeds and frames
// never get the app's powers, and a drawing with malformed elements opens
// and survives being left.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, makeHome, root, until, waitFor } from "./harness.mjs";

const app = makeHome();
let driver;

before(async () => {
  await app.startXvfb(50 + (process.pid % 9));
  ({ driver } = await app.startApp(5444 + (process.pid % 1000), []));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 20000);
});

after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
});

const titles = () => app.cli("list_canvases").map((canvas) => canvas.title);

test("no frame and no script without the page's secret reaches a command", async () => {
  // Each frame's script, should it run, tries the bridge object of the page
  // and a direct call, and reports.
  const outcome = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const attack = (kind) => "<script>parent.postMessage({ ran: '" + kind + "' }, '*');" +
      "try { parent.__SKEVO__.invoke('create_canvas', { title: 'pwned by " + kind + "' }); } catch (e) {}" +
      "fetch('skevo-ipc://localhost/create_canvas', { method: 'POST', body: JSON.stringify({ title: 'pwned by " + kind + " fetch' }) })" +
      ".then((r) => parent.postMessage({ kind: '" + kind + "', status: r.status }, '*'), () => {})<\\/script>";
    const frames = {
      "srcdoc": (f) => (f.srcdoc = attack("srcdoc")),
      "sandboxed srcdoc": (f) => { f.setAttribute("sandbox", "allow-scripts allow-same-origin"); f.srcdoc = attack("sandboxed srcdoc"); },
      "data": (f) => (f.src = "data:text/html," + encodeURIComponent(attack("data"))),
      "blob": (f) => (f.src = URL.createObjectURL(new Blob([attack("blob")], { type: "text/html" }))),
      "the app's page": (f) => (f.src = "/?framed"),
    };
    const ran = [], loaded = new Set();
    window.addEventListener("message", (event) => ran.push(event.data));
    for (const [kind, set] of Object.entries(frames)) {
      const frame = document.createElement("iframe");
      frame.dataset.kind = kind;
      frame.addEventListener("load", () => loaded.add(kind));
      set(frame);
      document.body.appendChild(frame);
    }
    // A script of the page's origin that holds no secret: a direct call.
    const direct = await Promise.all([
      fetch("skevo-ipc://localhost/create_canvas", { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"title":"pwned directly"}' }),
      fetch("skevo-ipc://localhost/create_canvas", { method: "POST", headers: { "Content-Type": "application/json", "X-Skevo-Token": "guess" }, body: '{"title":"pwned by a guess"}' }),
    ].map((call) => call.then((r) => r.status, (e) => "failed: " + e)));
    // Frames refused by the policy still end their load; the written-in ones
    // are not loaded at all and stay on their first blank document.
    const others = Object.keys(frames).filter((kind) => !kind.includes("srcdoc"));
    const wait = () => (others.every((kind) => loaded.has(kind)) ? finish() : setTimeout(wait, 50));
    const finish = () => window.__SKEVO__.invoke("list_canvases", {}).then(() => done({
      ran,
      direct,
      srcdoc: [...document.querySelectorAll("iframe")].filter((f) => f.dataset.kind.includes("srcdoc")).map((f) => {
        try { return f.contentDocument ? f.contentDocument.URL : "no document"; } catch (e) { return "cross-origin"; }
      }),
    }));
    wait();
  `);
  assert.deepEqual(outcome.ran, []);
  assert.deepEqual(outcome.direct, [403, 403]);
  for (const url of outcome.srcdoc) assert.notEqual(url, "about:srcdoc");
  assert.deepEqual(titles().filter((title) => title.startsWith("pwned")), []);
  await driver.executeScript("document.querySelectorAll('iframe[data-kind]').forEach((f) => f.remove())");
});

const embeddable = (id, link, y) => ({
  id, type: "embeddable", link, x: 0, y, width: 400, height: 200, angle: 0, version: 1, versionNonce: 1, index: `a${y / 300}`,
  strokeColor: "#1e1e1e", backgroundColor: "transparent", fillStyle: "solid", strokeWidth: 2, strokeStyle: "solid",
  roughness: 1, opacity: 100, groupIds: [], frameId: null, roundness: null, seed: 1, isDeleted: false, boundElements: null,
  updated: 1, locked: false,
});

test("posts from X and Reddit threads are shown as link cards, never as a frame of the app's origin", async () => {
  const { id } = app.cli("create_canvas", JSON.stringify({ title: "Embeds" }));
  const elements = [
    embeddable("x", "https://x.com/someone/status/1234567890", 0),
    embeddable("reddit", "https://www.reddit.com/r/excalidraw/comments/abc123/a_thread/", 300),
  ];
  app.cli("save_canvas", JSON.stringify({ id, elements, appState: {} }));
  await driver.get(`skevo://localhost/canvas/${id}`);
  await driver.wait(until.elementLocated(By.css("canvas.interactive")), 20000);
  const cards = await driver.wait(async () => {
    const found = await driver.findElements(By.css("[data-testid=embed-card]"));
    return found.length === 2 && found;
  }, 20000);
  const texts = await Promise.all(cards.map((card) => card.getText()));
  assert.match(texts.join("\n"), /X\s*https:\/\/x\.com\/someone\/status\/1234567890/);
  assert.match(texts.join("\n"), /Reddit\s*https:\/\/www\.reddit\.com\/r\/excalidraw\/comments\/abc123\/a_thread\//);
  assert.equal(await driver.executeScript("return document.querySelectorAll('iframe[srcdoc]').length"), 0);
  await driver.get("skevo://localhost/");
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 20000);
});

// Every malformed field of the shared table, in a drawing beside the
// user's own shape: opening and leaving it keeps the shape.
test("a drawing holding malformed elements opens, and leaving it keeps the user's shapes", async () => {
  const cases = JSON.parse(readFileSync(join(root, "store/fixtures/malformed_elements.json"), "utf8"));
  const mine = { ...embeddable("mine", null, 0), type: "rectangle", link: null, index: "a0" };
  const { id } = app.cli("create_canvas", JSON.stringify({ title: "Malformed" }));
  app.cli("save_canvas", JSON.stringify({ id, elements: [mine], appState: {} }));
  // Written as a peer or an earlier release could have: straight into the row.
  const odd = cases.repairs.map(({ field, value }, n) => ({ ...mine, id: `odd${n}`, index: `a${n + 1}`, [field]: value }));
  const update = `UPDATE canvases SET elements = '${JSON.stringify([mine, ...odd]).replaceAll("'", "''")}' WHERE id = '${id}';`;
  execFileSync("sqlite3", [join(app.dataDir, "skevo.db"), update]);

  await driver.get(`skevo://localhost/canvas/${id}`);
  await driver.wait(until.elementLocated(By.css("canvas.interactive")), 20000);
  await waitFor(() => driver.executeScript("return !document.querySelector('.excalidraw .LoadingMessage')"));
  await driver.get("skevo://localhost/");
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 20000);
  const stored = await waitFor(() => {
    const elements = app.cli("load_canvas", JSON.stringify({ id })).elements;
    return elements.some((element) => element.id === "mine") && elements;
  });
  assert.ok(stored.length > 1, "the other elements are kept too");
});
