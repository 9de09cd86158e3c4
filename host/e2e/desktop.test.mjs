// The app as a desktop program: its command line, a database named for one
// run, files handed to it, and one instance per session.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, Key, makeHome, root, until, waitFor } from "./harness.mjs";

const APP = process.env.SKEVO_APP ?? join(root, "build/skevo");
const app = makeHome();
let driver;

before(() => app.startXvfb(160 + (process.pid % 9)));
let bus;
after(async () => {
  await driver?.quit().catch(() => {});
  bus?.kill();
  app.stop();
});

const invoke = (command, args = {}) =>
  driver.executeAsyncScript(
    "const done = arguments[arguments.length - 1]; window.__SKEVO__.invoke(arguments[0], arguments[1]).then(done, (e) => done({ error: String(e) }));",
    command,
    args,
  );

test("--help and --version answer without a display; an unknown option is refused", () => {
  const env = { ...app.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const help = spawnSync(APP, ["--help"], { env, encoding: "utf8" });
  assert.equal(help.status, 0);
  assert.match(help.stdout, /^usage: skevo \[OPTION\.\.\.\] \[FILE\.\.\.\]/);
  assert.match(help.stdout, /--db PATH/);
  const version = spawnSync(APP, ["--version"], { env, encoding: "utf8" });
  assert.equal(version.status, 0);
  assert.match(version.stdout, /^skevo \d+\.\d+\.\d+\n$/);
  const wrong = spawnSync(APP, ["--frobnicate"], { env, encoding: "utf8" });
  assert.equal(wrong.status, 2);
  assert.equal(wrong.stdout, "");
  assert.match(wrong.stderr, /^skevo: unknown option --frobnicate\n/);
});

test("--db PATH uses that database for the run and leaves the setting alone", async () => {
  const other = join(app.home, "elsewhere", "project.db");
  mkdirSync(join(app.home, "elsewhere"), { recursive: true });
  let output;
  ({ driver, output } = await app.startApp(13444 + (process.pid % 1000), ["--db", other]));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 30000);
  const info = await invoke("get_db_info");
  assert.equal(info.current_path, other);
  const made = await invoke("create_canvas", { title: "Only here" });
  assert.ok(made.id, JSON.stringify(made));
  const rows = execFileSync("sqlite3", [other, "SELECT title FROM canvases;"], { encoding: "utf8" });
  assert.equal(rows.trim(), "Only here");
  assert.equal(existsSync(join(app.dataDir, "db_config.json")), false);
  assert.deepEqual(app.cli("list_canvases"), []); // the default database has none of it
  // Log records go to standard error and the log file, never to standard output.
  await waitFor(() => output.text.includes("window opened:"));
  assert.ok(!output.stdout.includes("window opened:"), output.stdout);
});

const rectangle = { id: "r1", type: "rectangle", x: 10, y: 10, width: 80, height: 50, angle: 0, strokeColor: "#1e1e1e",
  backgroundColor: "transparent", fillStyle: "solid", strokeWidth: 2, strokeStyle: "solid", roughness: 1, opacity: 100,
  groupIds: [], frameId: null, roundness: null, seed: 1, version: 1, versionNonce: 1, isDeleted: false,
  boundElements: null, updated: 1, link: null, locked: false };
const picture = { ...rectangle, id: "p1", type: "image", fileId: "pic1", status: "saved", scale: [1, 1], crop: null };
const scene = (text) => JSON.stringify({
  type: "excalidraw", version: 2, source: "test",
  elements: [{ ...rectangle, id: `r-${text}` }, picture],
  appState: { viewBackgroundColor: "#ffffff" },
  files: { pic1: { id: "pic1", mimeType: "image/png", dataURL: "data:image/png;base64,iVBORw0KGgo=", created: 1 } },
});

// A session bus of the test's own, on which the app claims its name.
async function startBus() {
  bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { env: app.env, stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise((resolve) => bus.stdout.once("data", (d) => resolve(String(d).trim())));
  app.env.DBUS_SESSION_BUS_ADDRESS = address;
}

test("files named at start open as drawings; a second start hands its files to the running window and ends", async () => {
  await driver?.quit().catch(() => {});
  await startBus();
  const files = join(app.home, "files");
  mkdirSync(files, { recursive: true });
  writeFileSync(join(files, "Garden plan.excalidraw"), scene("garden"));
  writeFileSync(join(files, "Shed.json"), scene("shed"));
  writeFileSync(join(files, "Arrows.excalidrawlib"), JSON.stringify({
    type: "excalidrawlib", version: 2, libraryItems: [{ id: "i1", status: "published", elements: [{ ...rectangle, id: "lib-1" }] }],
  }));

  ({ driver } = await app.startApp(13544 + (process.pid % 1000), ["--db", join(app.home, "handed.db"), join(files, "Garden plan.excalidraw")]));
  await driver.wait(until.elementLocated(By.xpath("//button[.//text()='Garden plan']")), 30000);
  const titles = async () => (await invoke("list_canvas_summaries")).map((c) => c.title).sort();
  assert.deepEqual(await titles(), ["Garden plan"]);
  const [garden] = await invoke("list_canvas_summaries");
  assert.ok((await driver.getCurrentUrl()).endsWith(`/canvas/${garden.id}`));
  assert.equal((await invoke("load_canvas", { id: garden.id })).elements.length, 2);
  assert.deepEqual((await invoke("load_files", { ids: ["pic1"] })).map((f) => f.id), ["pic1"]);

  // A second start, as the file manager makes it (file: URIs), hands over and ends.
  const [running] = app.pids();
  const second = spawnSync(APP, [`file://${encodeURI(join(files, "Arrows.excalidrawlib"))}`, join(files, "Shed.json")], {
    env: app.env, encoding: "utf8",
  });
  assert.equal(second.status, 0, second.stderr);
  assert.match(second.stderr, /handed over to the running window: 2 file\(s\)/);
  assert.deepEqual(app.pids(), [running]);

  // The library is added once the user agrees; the scene opens.
  await driver.wait(until.elementLocated(By.xpath("//*[contains(text(), 'Add \u201cArrows\u201d with 1 item to your')]")), 30000);
  // Clicked from the page: a pointer click can land on the dialog's backdrop while it still opens.
  await driver.executeScript("[...document.querySelectorAll('button')].find((b) => b.textContent === 'Add to library').click()");
  await waitFor(async () => (await invoke("get_user_library")).length === 1);
  await driver.wait(until.elementLocated(By.xpath("//button[.//text()='Shed']")), 30000);
  assert.deepEqual(await titles(), ["Garden plan", "Shed"]);

  // A folder, as the file manager hands one over, comes in whole: its tree
  // as folders, its scene files as drawings, and a word on what was left out.
  mkdirSync(join(files, "Trip", "Day 1"), { recursive: true });
  writeFileSync(join(files, "Trip", "map.excalidraw"), scene("map"));
  writeFileSync(join(files, "Trip", "Day 1", "route.excalidraw"), scene("route"));
  writeFileSync(join(files, "Trip", "notes.txt"), "not a drawing");
  const third = spawnSync(APP, [`file://${encodeURI(join(files, "Trip"))}`], { env: app.env, encoding: "utf8" });
  assert.equal(third.status, 0, third.stderr);
  await driver.wait(until.elementLocated(By.xpath("//p[normalize-space(.)='2 drawings imported into 2 folders.']")), 30000);
  await driver.wait(until.elementLocated(By.xpath("//*[contains(text(), 'Trip/notes.txt')]")), 30000);
  const folders = await invoke("list_folders");
  assert.deepEqual(folders.map((f) => `${f.name}:${f.drawing_count}`).sort(), ["Day 1:1", "Trip:1"]);
  assert.deepEqual(await titles(), ["Garden plan", "Shed", "map", "route"]);
});

const pressInWindow = (keys) => {
  const [window] = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "Skevo$"], { env: app.env, encoding: "utf8" }).trim().split("\n");
  execFileSync("xdotool", ["windowfocus", "--sync", window, "key", "--clearmodifiers", keys], { env: app.env });
};
const xTitle = () => execFileSync("xwininfo", ["-root", "-tree"], { env: app.env, encoding: "utf8" });

test("the title names the open drawing; Ctrl+W goes back, Ctrl+Q quits, and the window's size is kept", async () => {
  await driver?.quit().catch(() => {});
  await waitFor(() => app.pids().length === 0);
  const port = 13644 + (process.pid % 1000);
  ({ driver } = await app.startApp(port));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 30000);
  const { id } = await invoke("create_canvas", { title: "Plan" });
  await driver.get(`skevo://localhost/canvas/${id}`);
  await driver.wait(until.elementLocated(By.css("canvas.interactive")), 30000);
  await waitFor(() => xTitle().includes('"Plan — Skevo"'));

  await driver.actions().keyDown(Key.CONTROL).sendKeys("w").keyUp(Key.CONTROL).perform();
  await waitFor(async () => new URL(await driver.getCurrentUrl()).pathname === "/");
  await waitFor(() => xTitle().includes('"Skevo"'));

  await driver.manage().window().setRect({ width: 1000, height: 640 });
  await waitFor(async () => (await driver.manage().window().getRect()).width === 1000);
  // Keys the window takes itself, pressed as on a keyboard (through the X server).
  pressInWindow("ctrl+q");

  await waitFor(() => app.pids().length === 0);
  const kept = JSON.parse(readFileSync(join(app.dataDir, "window.json"), "utf8"));
  assert.deepEqual([kept.width, kept.height, kept.maximized], [1000, 640, false]);

  await driver.quit().catch(() => {});
  ({ driver } = await app.startApp(port + 1));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 30000);
  const rect = await driver.manage().window().getRect();
  assert.deepEqual([rect.width, rect.height], [1000, 640]);
});
