// Two devices (two data directories, driven headless by skevo-cli) synced by
// the real engine: two Syncthing instances on 127.0.0.1 only, each carrying
// one device's sync folder. A drawing made on one appears on the other.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { makeHome, waitFor } from "./harness.mjs";
import { startSyncthingMesh } from "./syncthing.mjs";

const devices = [makeHome(), makeHome()];
let mesh;

after(() => mesh?.stop());

test("a drawing made in a folder on one device appears in it on the other through two Syncthing instances", async () => {
  mesh = startSyncthingMesh(devices, 31000 + (process.pid % 500) * 4);
  const { folders } = mesh;

  const [one, two] = devices;
  const folder = one.cli("create_folder", JSON.stringify({ name: "Trip", parent_id: null }));
  const made = one.cli("create_canvas", JSON.stringify({ title: "Carried by Syncthing", folder_id: folder.id }));
  one.cli("save_canvas", JSON.stringify({ id: made.id, elements: [{ id: "r", type: "rectangle", version: 3, versionNonce: 9 }], appState: {} }));
  one.cli("set_sync_folder", JSON.stringify({ folder: folders[0] }));
  assert.deepEqual(one.cli("sync_now"), { applied: 0, changed: [], folders: false, kept: [], libraries: false, written: 2 });
  two.cli("set_sync_folder", JSON.stringify({ folder: folders[1] }));

  // The engine carries the segment when it is ready; each run of sync_now
  // takes in what has arrived.
  const arrived = await waitFor(() => {
    two.cli("sync_now");
    return two.cli("load_canvas", JSON.stringify({ id: made.id }));
  }, 180000);
  assert.equal(arrived.title, "Carried by Syncthing");
  assert.deepEqual(arrived.elements, [{ id: "r", type: "rectangle", version: 3, versionNonce: 9 }]);
  // Its folder came with it.
  assert.deepEqual(
    two.cli("list_folders").map((f) => [f.id, f.name, f.parent_id, f.drawing_count]),
    [[folder.id, "Trip", null, 1]],
  );
  const state = two.cli("get_sync_state");
  assert.deepEqual(state.devices.map((d) => d.self).sort(), [false, true]);
});
