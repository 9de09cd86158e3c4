// Three devices carried by three Syncthing instances, one of them a copy of
// another's data folder (a laptop set up from a copy): the copy becomes a
// device of its own on its first run, and what each of the three makes
// reaches the other two; nothing either copy made is lost.
import assert from "node:assert/strict";
import { cpSync } from "node:fs";
import { after, test } from "node:test";
import { makeHome, waitFor } from "./harness.mjs";
import { startSyncthingMesh } from "./syncthing.mjs";

const devices = [makeHome(), makeHome(), makeHome()];
let mesh;

after(() => mesh?.stop());

const titles = (device) => device.cli("list_canvas_summaries").map((d) => d.title).sort();

test("a copied data folder syncs as a new device beside the original through three Syncthing instances", async () => {
  mesh = startSyncthingMesh(devices, 33000 + (process.pid % 400) * 6);
  const { folders } = mesh;
  const [one, two, copy] = devices;

  const first = one.cli("create_canvas", JSON.stringify({ title: "Before the copy" }));
  one.cli("save_canvas", JSON.stringify({ id: first.id, elements: [{ id: "r", type: "rectangle", version: 3, versionNonce: 9 }], appState: {} }));
  one.cli("set_sync_folder", JSON.stringify({ folder: folders[0] }));
  assert.equal(one.cli("sync_now").written, 1);

  cpSync(one.dataDir, copy.dataDir, { recursive: true });
  copy.cli("set_sync_folder", JSON.stringify({ folder: folders[2] }));
  copy.cli("create_canvas", JSON.stringify({ title: "Made on the copy" }));
  copy.cli("sync_now");
  const state = copy.cli("get_sync_state");
  assert.notEqual(state.device, one.cli("get_sync_state").device);
  assert.ok(state.problems.some((p) => p.kind === "new_device"), JSON.stringify(state.problems));

  one.cli("create_canvas", JSON.stringify({ title: "Made on the original" }));
  one.cli("sync_now");
  two.cli("set_sync_folder", JSON.stringify({ folder: folders[1] }));

  const all = ["Before the copy", "Made on the copy", "Made on the original"];
  // The engines carry the files when they are ready; each run takes in what has arrived.
  for (const device of [two, one, copy]) {
    await waitFor(() => {
      device.cli("sync_now");
      return JSON.stringify(titles(device)) === JSON.stringify(all);
    }, 240000);
  }
  assert.equal(two.cli("get_sync_state").devices.length, 3);
  const shapes = two.cli("load_canvas", JSON.stringify({ id: first.id })).elements;
  assert.deepEqual(shapes, [{ id: "r", type: "rectangle", version: 3, versionNonce: 9 }]);
});
