// Two devices (two data directories, driven headless by skevo-cli) synced by
// the real engine: two Syncthing instances on 127.0.0.1 only, each carrying
// one device's sync folder. A drawing made on one appears on the other.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { makeHome, waitFor } from "./harness.mjs";

const devices = [makeHome(), makeHome()];
const engines = [];
const base = 31000 + (process.pid % 500) * 4;

after(() => {
  for (const engine of engines) engine.kill("SIGTERM");
});

// A Syncthing home that talks to the other instance only, on loopback, and
// shares `folder` with it.
function configure(index, ids) {
  const { home } = devices[index];
  const config = join(home, "syncthing", "config.xml");
  let xml = readFileSync(config, "utf8");
  const set = (name, value) => {
    const pattern = new RegExp(`<${name}>[^<]*</${name}>`, "g");
    xml = pattern.test(xml) ? xml.replace(pattern, `<${name}>${value}</${name}>`) : xml.replace("</options>", `<${name}>${value}</${name}></options>`);
  };
  set("listenAddress", `tcp://127.0.0.1:${base + index}`);
  for (const name of ["globalAnnounceEnabled", "localAnnounceEnabled", "relaysEnabled", "natEnabled", "crashReportingEnabled", "startBrowser"]) {
    set(name, "false");
  }
  set("urAccepted", "-1");
  set("autoUpgradeIntervalH", "0");
  xml = xml.replace(/<gui([^>]*)>\s*<address>[^<]*<\/address>/, `<gui$1><address>127.0.0.1:${base + 2 + index}</address>`);
  const other = 1 - index;
  const folder = join(home, "sync");
  mkdirSync(join(folder, ".stfolder"), { recursive: true });
  xml = xml.replace(
    "</configuration>",
    `<device id="${ids[other]}" name="other" compression="metadata" introducer="false"><address>tcp://127.0.0.1:${base + other}</address></device>` +
      `<folder id="skevo" label="skevo" path="${folder}" type="sendreceive" rescanIntervalS="5" fsWatcherEnabled="true" fsWatcherDelayS="1">` +
      `<device id="${ids[0]}"></device><device id="${ids[1]}"></device></folder></configuration>`,
  );
  writeFileSync(config, xml);
  return folder;
}

test("a drawing made on one device appears on the other through two Syncthing instances", async () => {
  const ids = devices.map(({ home, env }) => {
    const out = execFileSync("syncthing", ["generate", `--home=${join(home, "syncthing")}`, "--no-default-folder"], { env, encoding: "utf8" });
    const found = /([A-Z0-9]{7}(?:-[A-Z0-9]{7}){7})/.exec(out) ??
      /<device id="([^"]+)"/.exec(readFileSync(join(home, "syncthing", "config.xml"), "utf8"));
    return found[1];
  });
  const folders = devices.map((_, index) => configure(index, ids));
  for (const { home, env } of devices) {
    const engine = spawn(
      "syncthing",
      ["serve", `--home=${join(home, "syncthing")}`, "--no-browser", "--no-restart", `--logfile=${join(home, "syncthing.log")}`],
      { env: { ...env, STNODEFAULTFOLDER: "1" }, stdio: "ignore" },
    );
    engines.push(engine);
  }

  const [one, two] = devices;
  const made = one.cli("create_canvas", JSON.stringify({ title: "Carried by Syncthing" }));
  one.cli("save_canvas", JSON.stringify({ id: made.id, elements: [{ id: "r", type: "rectangle", version: 3, versionNonce: 9 }], appState: {} }));
  one.cli("set_sync_folder", JSON.stringify({ folder: folders[0] }));
  assert.deepEqual(one.cli("sync_now"), { applied: 0, changed: [], kept: [], libraries: false, written: 1 });
  two.cli("set_sync_folder", JSON.stringify({ folder: folders[1] }));

  // The engine carries the segment when it is ready; each run of sync_now
  // takes in what has arrived.
  const arrived = await waitFor(() => {
    two.cli("sync_now");
    return two.cli("load_canvas", JSON.stringify({ id: made.id }));
  }, 180000);
  assert.equal(arrived.title, "Carried by Syncthing");
  assert.deepEqual(arrived.elements, [{ id: "r", type: "rectangle", version: 3, versionNonce: 9 }]);
  const state = two.cli("get_sync_state");
  assert.deepEqual(state.devices.map((d) => d.self).sort(), [false, true]);
});
