// The real desktop app under Xvfb, driven through WebKitWebDriver: window,
// embedded front end, command bridge and its refusals, on a store of its own.
//   node --test host/e2e/   (after the build; starts Xvfb itself)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, Key, makeHome, until, waitFor } from "./harness.mjs";

const app = makeHome();
const { home, env } = app;
let driver;

// A handler for https links that records the address instead of opening a browser.
function installRecordingLinkHandler() {
  const applications = join(env.XDG_DATA_HOME, "applications");
  mkdirSync(applications, { recursive: true });
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  const log = join(home, "opened.txt");
  writeFileSync(
    join(applications, "skevo-test-opener.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=sh -c 'echo "$1" >> ${log}' sh %u\n` +
      "MimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n",
  );
  const defaults = "[Default Applications]\nx-scheme-handler/https=skevo-test-opener.desktop\nx-scheme-handler/http=skevo-test-opener.desktop\n";
  writeFileSync(join(env.XDG_CONFIG_HOME, "mimeapps.list"), defaults);
  writeFileSync(join(applications, "mimeapps.list"), defaults);
  return log;
}

let openedLog;
const dialogAnswers = join(home, "dialog-answers.txt");

before(async () => {
  await app.startXvfb(90 + (process.pid % 9));
  openedLog = installRecordingLinkHandler();
  app.cli("create_canvas", JSON.stringify({ title: "Made by the CLI" }));
  ({ driver } = await app.startApp(4444 + (process.pid % 1000), [`--test-dialog-answers=${dialogAnswers}`]));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Drawings']")), 20000);
});

after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
});

const invoke = (command, args) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__SKEVO__.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v }), (e) => done({ error: e instanceof Error ? e.message : e }));`,
    command,
    args,
  );

test("the window opens at nine tenths of a 1280 x 800 screen, titled as its page, listing the store's drawings", async () => {
  const rect = await driver.manage().window().getRect();
  assert.deepEqual([rect.width, rect.height], [1152, 720]);
  assert.equal(await driver.getTitle(), "Skevo"); // the page's title
  // The window's own title, as the X server knows it.
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { env, encoding: "utf8" });
  assert.match(tree, /"Skevo": \("[^"]*" "[^"]*"\)\s+1152x720\+/);
  assert.ok((await driver.getCurrentUrl()).startsWith("skevo://localhost/"));
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Made by the CLI']")), 10000);
});

test("drawings made in the window reach the database, and renames and deletes too", async () => {
  await driver.findElement(By.xpath("//main//button[.//text()='New drawing']")).click();
  await driver.wait(async () => (await driver.getCurrentUrl()).includes("/canvas/c_"), 10000);
  const id = (await driver.getCurrentUrl()).split("/canvas/")[1];
  await (await driver.wait(until.elementLocated(By.xpath("//button[starts-with(normalize-space(.), 'Untitled')]")), 10000)).click();
  const name = await driver.wait(until.elementLocated(By.css('input[aria-label="Drawing title"]')), 10000);
  // The new name goes in as typing leaves it (the page's own state follows
  // input events; clearing the field from outside is not seen).
  await driver.executeScript(
    `const input = arguments[0];
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "Native plan");
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
    name,
  );
  await name.sendKeys(Key.ENTER);
  await driver.wait(until.elementLocated(By.xpath("//button[.//text()='Native plan']")), 10000);
  assert.ok(app.cli("list_canvases").some((c) => c.id === id && c.title === "Native plan"));

  await driver.navigate().refresh(); // a deep link reload shows the app again
  await driver.wait(until.elementLocated(By.xpath("//button[.//text()='Native plan']")), 10000);

  assert.deepEqual(await invoke("update_canvas_title", { id, title: "Renamed natively" }), { ok: null });
  assert.equal(app.cli("load_canvas", JSON.stringify({ id })).title, "Renamed natively");
  assert.deepEqual(await invoke("delete_canvas", { id }), { ok: null });
  assert.equal(app.cli("load_canvas", JSON.stringify({ id })), null);
});

test("the bridge answers errors as the host's texts", async () => {
  assert.deepEqual(await invoke("save_canvas", { id: "c_1", elements: [] }), {
    error: "invalid args `appState` for command `save_canvas`: command save_canvas missing required key appState",
  });
  assert.deepEqual(await invoke("no_such_command", {}), { error: "Command no_such_command not found" });
});

test("the file dialog commands answer the chosen path, or null when cancelled", async () => {
  writeFileSync(dialogAnswers, "/home/someone/drawings.sqlite\n\n");
  assert.deepEqual(await invoke("select_local_db_path", {}), { ok: "/home/someone/drawings.sqlite" });
  assert.deepEqual(await invoke("create_new_db_path", {}), { ok: null });
  assert.equal(readFileSync(dialogAnswers, "utf8"), "");
});

const service = (name, command, args) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__SKEVO__.service(arguments[0], arguments[1], arguments[2]).then((v) => done({ ok: v }), (e) => done({ error: e instanceof Error ? e.message : e }));`,
    name,
    command,
    args,
  );

test("files are reachable only where the user pointed a native dialog", async () => {
  const secret = join(home, "secret.txt");
  writeFileSync(secret, "private");
  const refused = await service("fs", "read_text_file", { path: secret });
  assert.match(refused.error, /^refused: .* was not chosen in a file dialog$/);
  assert.match((await service("fs", "remove", { path: secret })).error, /^refused: fs.remove is not allowed$/);

  writeFileSync(dialogAnswers, `${secret}\n`);
  assert.deepEqual(await service("dialog", "open", { title: "Import Drawing" }), { ok: secret });
  assert.deepEqual(await service("fs", "read_text_file", { path: secret }), { ok: "private" });
  assert.match((await service("fs", "write_text_file", { path: secret, contents: "x" })).error, /^refused/);
  assert.equal(readFileSync(secret, "utf8"), "private");
});

test("a link with target _blank goes to the system's handler and the window stays", async () => {
  const before = await driver.getCurrentUrl();
  await driver.executeScript(`
    const a = document.createElement("a");
    a.href = "https://example.org/from-skevo";
    a.target = "_blank";
    a.textContent = "out";
    a.id = "outlink";
    document.body.appendChild(a);
  `);
  await driver.findElement(By.id("outlink")).click();
  // The handler's shell makes the file before it writes the line: wait for the line.
  const opened = await waitFor(() => {
    const text = existsSync(openedLog) ? readFileSync(openedLog, "utf8") : "";
    return text.endsWith("\n") && text;
  });
  assert.match(opened, /https:\/\/example\.org\/from-skevo/);
  assert.equal(await driver.getCurrentUrl(), before);
  assert.equal((await driver.getAllWindowHandles()).length, 1);
});
