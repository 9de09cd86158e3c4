// Real Syncthing instances on 127.0.0.1 only, one per device home, each
// sharing that home's sync folder with all the others: no discovery, no
// relays, no network beyond loopback.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// Starts one instance per device; answers each device's folder and a stop.
export function startSyncthingMesh(devices, base) {
  const ids = devices.map(({ home, env }) => {
    const out = execFileSync("syncthing", ["generate", `--home=${join(home, "syncthing")}`, "--no-default-folder"], { env, encoding: "utf8" });
    const found = /([A-Z0-9]{7}(?:-[A-Z0-9]{7}){7})/.exec(out) ??
      /<device id="([^"]+)"/.exec(readFileSync(join(home, "syncthing", "config.xml"), "utf8"));
    return found[1];
  });
  const folders = devices.map((device, index) => configure(device, index, ids, base));
  const engines = devices.map(({ home, env }) =>
    spawn(
      "syncthing",
      ["serve", `--home=${join(home, "syncthing")}`, "--no-browser", "--no-restart", `--logfile=${join(home, "syncthing.log")}`],
      { env: { ...env, STNODEFAULTFOLDER: "1" }, stdio: "ignore" },
    ),
  );
  return { folders, stop: () => engines.forEach((engine) => engine.kill("SIGTERM")) };
}

function configure({ home }, index, ids, base) {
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
  xml = xml.replace(/<gui([^>]*)>\s*<address>[^<]*<\/address>/, `<gui$1><address>127.0.0.1:${base + ids.length + index}</address>`);
  const folder = join(home, "sync");
  mkdirSync(join(folder, ".stfolder"), { recursive: true });
  const others = ids
    .map((id, other) => (other === index ? "" : `<device id="${id}" name="device${other}" compression="metadata" introducer="false"><address>tcp://127.0.0.1:${base + other}</address></device>`))
    .join("");
  xml = xml.replace(
    "</configuration>",
    `${others}<folder id="skevo" label="skevo" path="${folder}" type="sendreceive" rescanIntervalS="5" fsWatcherEnabled="true" fsWatcherDelayS="1">` +
      `${ids.map((id) => `<device id="${id}"></device>`).join("")}</folder></configuration>`,
  );
  writeFileSync(config, xml);
  return folder;
}
