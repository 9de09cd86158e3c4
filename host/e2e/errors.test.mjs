// Failures of the real host reach the user with the host's own reason: the
// bridge rejects with an Error carrying the text, and the page shows it in a
// notice with a retry.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, test } from "node:test";
import { makeHome, pageRunner, waitFor } from "./harness.mjs";

const app = makeHome();
let driver;

after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
});

test("a command that fails in the store shows the store's reason, and Retry tries again", async () => {
  await app.startXvfb(120 + (process.pid % 9));
  ({ driver } = await app.startApp(9444 + (process.pid % 1000)));
  const run = pageRunner(driver);
  await waitFor(() => run("return document.body.innerText.includes('No drawings yet');"));

  // The bridge's rejection is an Error with the host's text.
  const refused = await run(
    "try { await window.__SKEVO__.invoke('load_canvas', {}); return 'answered'; } catch (e) { return [e instanceof Error, e.name, e.message]; }",
  );
  assert.deepEqual(refused, [
    true,
    "HostError",
    "invalid args `id` for command `load_canvas`: command load_canvas missing required key id",
  ]);

  // The store loses its table behind the app's back: creating a drawing fails there.
  execFileSync("sqlite3", [join(app.dataDir, "skevo.db"), "ALTER TABLE canvases RENAME TO canvases_away;"]);
  const newCanvas = "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'New drawing').click(); return true;";
  await run(newCanvas);
  const notice = () =>
    run("return [...document.querySelectorAll('[role=alert]')].map((n) => n.innerText.replace(/\\s+/g, ' ').trim());");
  const shown = await waitFor(async () => {
    const texts = await notice();
    return texts.length > 0 && texts;
  });
  assert.equal(shown.length, 1);
  assert.match(shown[0], /^Failed to create drawing no such table: canvases Retry/);

  // Put right, Retry creates the drawing and the notice goes.
  execFileSync("sqlite3", [join(app.dataDir, "skevo.db"), "ALTER TABLE canvases_away RENAME TO canvases;"]);
  await run("[...document.querySelectorAll('[role=alert] button')].find((b) => b.textContent.trim() === 'Retry').click(); return true;");
  await waitFor(async () => (await notice()).length === 0);
  await waitFor(async () => app.cli("list_canvases").length === 1);
});
