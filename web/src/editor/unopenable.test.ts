// A drawing the editor cannot take in (here, its restore throws on one
// element) is shown as such and never written: leaving it keeps what is
// stored, and an earlier version can still be brought back.
import { beforeEach, expect, it, vi } from "vitest";
import { editorStore, fetchCanvas, flushPendingSave, handleExcalidrawChange, reset, restoreVersionInEditor, save } from "./EditorStore";
import * as storage from "../storage/storage";
import { listVersions, saveVersion } from "../storage/versions";

vi.mock("@excalidraw/excalidraw", async (original) => {
  const actual = await original<typeof import("@excalidraw/excalidraw")>();
  return {
    ...actual,
    restoreElements: (elements: { customData?: { explode?: boolean } }[], ...rest: unknown[]) => {
      if (elements.some((element) => element.customData?.explode)) throw new Error("Cannot read properties of undefined (reading 'x')");
      return (actual.restoreElements as (...args: unknown[]) => unknown)(elements, ...rest);
    },
  };
});

const shape = (id: string, extra: object = {}) => ({ id, type: "rectangle", version: 1, index: "a0", width: 10, height: 10, ...extra });

beforeEach(() => reset());

it("shows why a drawing could not be opened, never saves it, and opens it again from a version", async () => {
  const canvas = await storage.createCanvas("T");
  await storage.saveCanvas(canvas.id, [shape("mine")], {});
  await saveVersion(canvas.id, "good");
  const stored = [shape("mine"), shape("odd", { index: "a1", customData: { explode: true } })];
  await storage.saveCanvas(canvas.id, stored, {});

  await fetchCanvas(canvas.id);
  expect(editorStore.getState()).toMatchObject({ loading: false, loadError: null, unopenable: "Cannot read properties of undefined (reading 'x')" });
  // The empty editor's report, a forced save and leaving write nothing.
  const saves = vi.spyOn(storage, "saveCanvas");
  handleExcalidrawChange([], { isLoading: false });
  await save(canvas.id);
  await flushPendingSave(canvas.id);
  expect(saves).not.toHaveBeenCalled();
  saves.mockRestore();
  expect((await storage.loadCanvas(canvas.id))?.elements).toEqual(stored);

  const good = (await listVersions(canvas.id)).find((version) => version.name === "good")!;
  expect(await restoreVersionInEditor(canvas.id, good.versionId)).toBe(true);
  expect(editorStore.getState().unopenable).toBeNull();
  expect(editorStore.getState().elements.map((element) => (element as { id: string }).id)).toEqual(["mine"]);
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
