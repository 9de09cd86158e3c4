import { beforeEach, describe, expect, it } from "vitest";
import { fileKind, openHandedFiles, openingStore } from "./openFiles";
import * as storage from "../storage/storage";
import { loadFiles } from "../storage/files";
import { getUserLibrary } from "../libraries/libraryClient";
import { noticeStore, resetNotices } from "../ui/notices";
import { importEditorBeforeAll } from "../ui/testEditorModule";

// The editor measures text on a canvas, which the test page lacks.
HTMLCanvasElement.prototype.getContext = (() => ({ filter: "none", measureText: () => ({ width: 0 }) })) as never;
importEditorBeforeAll();

const rectangle = { id: "r1", type: "rectangle", x: 0, y: 0, width: 40, height: 30, version: 1, versionNonce: 3, seed: 1 };
const picture = { id: "p1", type: "image", fileId: "pic", x: 0, y: 0, width: 10, height: 10, version: 1, versionNonce: 4, seed: 2, status: "saved" };
const scene = JSON.stringify({
  type: "excalidraw",
  version: 2,
  elements: [rectangle, picture],
  appState: {},
  files: { pic: { id: "pic", mimeType: "image/png", dataURL: "data:image/png;base64,iVBORw0KGgo=", created: 1 } },
});
const library = JSON.stringify({ type: "excalidrawlib", version: 2, libraryItems: [{ id: "i1", status: "published", elements: [rectangle] }] });

// Answers the library question as the user would.
function answerLibraries(add: boolean) {
  return openingStore.subscribe((s) => s.pending?.answer(add));
}

beforeEach(() => {
  window.localStorage.clear();
  resetNotices();
});

describe("files handed to the app", () => {
  it.each([
    ["plan.excalidraw", scene, "scene"],
    ["plan.json", scene, "scene"],
    ["plan.skevo", scene, "scene"],
    ["shapes.excalidrawlib", library, "library"],
    ["shapes.json", library, "library"],
    ["broken.json", "{", "scene"],
  ])("%s is a %s file", (name, text, kind) => {
    expect(fileKind({ name, text })).toBe(kind);
  });

  it("make drawings named after the files, pictures included, and answer the last one", async () => {
    const last = await openHandedFiles([{ name: "Garden plan.excalidraw", text: scene }, { name: "Shed.json", text: scene }]);
    const list = await storage.listCanvasSummaries();
    expect(list.map((c) => c.title).sort()).toEqual(["Garden plan", "Shed"]);
    expect(list.find((c) => c.id === last)?.title).toBe("Shed");
    const stored = await storage.loadCanvas(last!);
    expect(stored?.elements).toHaveLength(2);
    expect((await loadFiles(last!, ["pic"])).map((f) => f.id)).toEqual(["pic"]);
  });

  it("add a library's items only once the user agrees, and show a file that fails without stopping the others", async () => {
    const no = answerLibraries(false);
    expect(await openHandedFiles([{ name: "shapes.excalidrawlib", text: library }])).toBeNull();
    no();
    expect(await getUserLibrary()).toEqual([]);

    const yes = answerLibraries(true);
    const last = await openHandedFiles([
      { name: "broken.excalidraw", text: "not json" },
      { name: "shapes.excalidrawlib", text: library },
      { name: "empty.excalidrawlib", text: JSON.stringify({ type: "excalidrawlib", libraryItems: [] }) },
    ]);
    yes();
    expect(last).toBeNull();
    expect((await getUserLibrary()).map((i) => i.elements[0].id)).toEqual(["r1"]);
    const notices = noticeStore.getState().notices.map((n) => `${n.title}: ${n.reason}`);
    expect(notices).toEqual([
      "Could not open broken.excalidraw: Invalid Excalidraw file structure.",
      "Added shapes to your library: 1 item",
      "Could not open empty.excalidrawlib: the file holds no library items",
    ]);
  });
});
