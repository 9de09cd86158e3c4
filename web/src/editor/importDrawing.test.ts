import { beforeEach, describe, expect, it, vi } from "vitest";
import { importDrawingFile, type RestoreElements } from "./importDrawing";
import * as storage from "../storage/storage";

// Keeps entries that look like elements, as the editor's restoration does.
const restore: RestoreElements = async (elements) =>
  elements.filter((e): e is object => typeof e === "object" && e !== null && "type" in e);

const file = (name: string, text: string) => new File([text], name, { type: "application/json" });

beforeEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe("importDrawingFile", () => {
  it("creates a drawing titled after the file with its elements and view fields", async () => {
    const text = JSON.stringify({
      type: "excalidraw",
      elements: [{ id: "r", type: "rectangle" }, 7],
      appState: { viewBackgroundColor: "#123456", zoom: { value: 4 } },
    });
    const canvas = await importDrawingFile(file("Plan.json", text), restore);
    const stored = await storage.loadCanvas(canvas.id);
    expect(stored).toMatchObject({
      title: "Plan",
      elements: [{ id: "r", type: "rectangle" }],
      appState: { viewBackgroundColor: "#123456" },
    });
  });

  it.each([
    ["not JSON", "{"],
    ["a list", "[]"],
    ["elements not a list", '{"elements":{}}'],
    ["nothing restorable", '{"elements":[1,2,3]}'],
  ])("refuses %s and stores nothing", async (_name, text) => {
    await expect(importDrawingFile(file("x.json", text), restore)).rejects.toThrow("Invalid Excalidraw file structure.");
    expect(await storage.listCanvases()).toEqual([]);
  });

  it("leaves no empty drawing behind when the save fails", async () => {
    vi.spyOn(storage, "saveCanvas").mockRejectedValue(new Error("quota"));
    await expect(importDrawingFile(file("x.json", '{"elements":[]}'), restore)).rejects.toThrow("quota");
    expect(await storage.listCanvases()).toEqual([]);
  });
});
