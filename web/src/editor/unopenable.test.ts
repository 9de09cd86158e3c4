// A drawing the editor cannot take in (here, its restore throws on one
// element) is shown as such and never written: leaving it keeps what is
// stored, and an earlier version can still be brought back.
import { beforeEach, expect, it, vi } from "vitest";
import {
  editorCouldNotOpen, editorStore, fetchCanvas, flushPendingSave, handleExcalidrawChange, reset, restoreVersionInEditor, save,
  takeOpenedScene, whyNotOpened,
} from "./EditorStore";
import * as storage from "../storage/storage";
import { listVersions, saveVersion } from "../storage/versions";

const shape = (id: string, extra: object = {}) => ({ id, type: "rectangle", version: 1, index: "a0", width: 10, height: 10, ...extra });
// The editor's restore, failing as it does on an element it cannot read.
const restore = (scene: { elements: readonly unknown[] }) => {
  if (scene.elements.some((element) => (element as { customData?: { explode?: boolean } }).customData?.explode)) {
    throw new Error("Cannot read properties of undefined (reading 'x')");
  }
  return scene;
};

beforeEach(() => reset());

it("shows why a drawing could not be opened, never saves it, and opens it again from a version", async () => {
  const canvas = await storage.createCanvas("T");
  await storage.saveCanvas(canvas.id, [shape("mine")], {});
  await saveVersion(canvas.id, "good");
  const stored = [shape("mine"), shape("odd", { index: "a1", customData: { explode: true } })];
  await storage.saveCanvas(canvas.id, stored, {});

  await fetchCanvas(canvas.id);
  // The editor was given the scene and its own stayed empty.
  const { elements, appState } = editorStore.getState();
  const reason = whyNotOpened(restore, elements, appState, 0);
  expect(reason).toBe("Cannot read properties of undefined (reading 'x')");
  await editorCouldNotOpen(canvas.id, reason!);
  expect(editorStore.getState()).toMatchObject({ loading: false, loadError: null, unopenable: reason });
  // What is stored is there to be exported as it is.
  expect(editorStore.getState().canvasData?.elements).toEqual(stored);
  // The empty editor's report, a forced save and leaving write nothing, nor
  // is a version kept of it.
  const saves = vi.spyOn(storage, "saveCanvas");
  const versionsBefore = (await listVersions(canvas.id)).length;
  handleExcalidrawChange([], { isLoading: false });
  takeOpenedScene([], { isLoading: false });
  await save(canvas.id);
  await flushPendingSave(canvas.id);
  expect(saves).not.toHaveBeenCalled();
  saves.mockRestore();
  expect((await storage.loadCanvas(canvas.id))?.elements).toEqual(stored);
  expect((await listVersions(canvas.id)).length).toBe(versionsBefore);

  const good = (await listVersions(canvas.id)).find((version) => version.name === "good")!;
  expect(await restoreVersionInEditor(canvas.id, good.versionId)).toBe(true);
  expect(editorStore.getState().unopenable).toBeNull();
  expect(editorStore.getState().elements.map((element) => (element as { id: string }).id)).toEqual(["mine"]);
});

it("counts an editor showing the scene, or leaving out every element itself, as opened", () => {
  const odd = [shape("odd", { customData: { explode: true } })];
  expect(whyNotOpened(restore, odd, {}, 1)).toBeNull(); // it shows something: it opened
  expect(whyNotOpened(restore, [shape("a")], {}, 0)).toBeNull(); // its restore works: nothing to show
  expect(whyNotOpened(restore, [], {}, 0)).toBeNull();
});

it("takes no change from an editor that has not loaded its scene", async () => {
  const canvas = await storage.createCanvas("T");
  await storage.saveCanvas(canvas.id, [shape("mine")], {});
  await fetchCanvas(canvas.id);
  handleExcalidrawChange([], { isLoading: true });
  expect(editorStore.getState().saveStatus).toBe("saved");
  handleExcalidrawChange([], { isLoading: false });
  expect(editorStore.getState().saveStatus).toBe("unsaved");
});
