import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { drawingFileActions, sceneFileText, type EditorApi, type Exporters } from "./drawingFileActions";
import { editorStore, fetchCanvas, reset, setExcalidrawAPI } from "./EditorStore";
import * as storage from "../storage/storage";
import { noticeStore } from "../ui/notices";

// Keeps entries that look like elements, as the component's restoration does.
const exporters: Exporters = {
  exportToBlob: async () => new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], { type: "image/png" }),
  exportToSvg: async () => document.createElementNS("http://www.w3.org/2000/svg", "svg"),
  restoreElements: (elements) => elements.filter((e) => typeof e === "object" && e !== null && "type" in e),
};

const shapes = [
  { id: "box", type: "rectangle" },
  { id: "label", type: "text", containerId: "box" },
  { id: "frame", type: "frame" },
  { id: "inside", type: "ellipse", frameId: "frame" },
  { id: "other", type: "diamond" },
];

function fakeEditor(added: unknown[] = [], appState: Record<string, unknown> = {}) {
  const scenes: { elements?: readonly unknown[]; appState?: Record<string, unknown> }[] = [];
  const api: EditorApi = {
    getSceneElements: () => shapes,
    getAppState: () => appState,
    getFiles: () => ({}),
    addFiles: (files) => added.push(...files),
    updateScene: (scene) => scenes.push(scene),
  };
  setExcalidrawAPI(api);
  return scenes;
}

const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const picture = (id: string) => ({ id, mimeType: "image/png", dataURL: PNG, created: 5 });

type Bridge = { invoke: () => Promise<unknown>; service: (s: string, c: string, a: Record<string, unknown>) => Promise<unknown> };

beforeEach(async () => {
  window.localStorage.clear();
  delete window.__SKEVO__;
  reset();
  const canvas = await storage.createCanvas("Plan");
  await storage.saveCanvas(canvas.id, [{ id: "a", type: "rectangle", version: 1 }, { id: "d", type: "ellipse", version: 4, isDeleted: true }], { gridSize: null });
  await fetchCanvas(canvas.id);
});
afterEach(() => {
  vi.restoreAllMocks();
  delete window.__SKEVO__;
});

describe("the scene file", () => {
  it("puts type and version first, indents by two spaces and keeps deleted elements", () => {
    const { elements, appState } = editorStore.getState();
    const text = sceneFileText(elements, appState);
    expect(text.startsWith('{\n  "type": "excalidraw",\n  "version": 2,\n  "elements": [')).toBe(true);
    expect(JSON.parse(text)).toEqual({ type: "excalidraw", version: 2, elements, appState: { gridSize: null }, files: {} });
  });

  it("carries the pictures its elements use, and no others", () => {
    const elements = [{ id: "i", type: "image", fileId: "used" }, { id: "r", type: "rectangle" }];
    const text = sceneFileText(elements, {}, { used: picture("used"), other: picture("other") });
    expect(JSON.parse(text).files).toEqual({ used: picture("used") });
  });
});

describe("import", () => {
  it.each([
    ["a list", "[1]"],
    ["a number", "42"],
    ["elements not a list", '{"elements":{"a":1}}'],
    ["nothing the editor can use", '{"elements":[1,"x",null]}'],
    ["not JSON", "{"],
  ])("refuses %s and leaves the drawing as it was", async (_name, text) => {
    const scenes = fakeEditor();
    const before = editorStore.getState();
    const alert = vi.fn();
    window.alert = alert;
    const paths: string[] = [];
    window.__SKEVO__ = {
      invoke: async () => null,
      service: async (service: string, command: string) => {
        paths.push(`${service}.${command}`);
        return command === "open" ? "/home/u/file.excalidraw" : text;
      },
    } as unknown as Bridge as never;
    await drawingFileActions(exporters).handleImportFromJSON();
    expect(alert).toHaveBeenCalledWith("Invalid Excalidraw file structure.");
    expect(scenes).toEqual([]);
    expect(editorStore.getState().elements).toBe(before.elements);
    expect(editorStore.getState().saveStatus).toBe("saved");
    expect(paths).toEqual(["dialog.open", "fs.read_text_file"]);
  });

  it("brings the file's pictures into the editor and into the next save", async () => {
    const added: unknown[] = [];
    fakeEditor(added);
    const file = {
      elements: [{ id: "i", type: "image", fileId: "p1" }],
      appState: {},
      files: { p1: picture("p1"), broken: { mimeType: "image/png", dataURL: "https://x/y.png" } },
    };
    window.__SKEVO__ = {
      invoke: async () => null,
      service: async (_s: string, command: string) => (command === "open" ? "/x.excalidraw" : JSON.stringify(file)),
    } as unknown as never;
    await drawingFileActions(exporters).handleImportFromJSON();
    expect(added).toEqual([picture("p1")]);
    expect(editorStore.getState().files).toMatchObject({ p1: picture("p1") });
    expect(editorStore.getState().saveStatus).toBe("unsaved");
  });

  it("applies the file's elements, drops unusable entries and takes only the view fields", async () => {
    const scenes = fakeEditor();
    const file = { type: "other", elements: [{ id: "n", type: "diamond" }, 7], appState: { viewBackgroundColor: "#eee", zoom: { value: 3 } }, files: { img: {} } };
    window.__SKEVO__ = {
      invoke: async () => null,
      service: async (_s: string, command: string) => (command === "open" ? "/x.excalidraw" : JSON.stringify(file)),
    } as unknown as never;
    await drawingFileActions(exporters).handleImportFromJSON();
    expect(scenes).toEqual([{ elements: [{ id: "n", type: "diamond" }], appState: { viewBackgroundColor: "#eee" } }]);
    expect(editorStore.getState()).toMatchObject({ saveStatus: "unsaved", elements: [{ id: "n", type: "diamond" }] });
  });
});

describe("native export", () => {
  it("asks for a path with the drawing's name and writes the file; a cancel writes nothing", async () => {
    fakeEditor();
    const calls: [string, Record<string, unknown>][] = [];
    let answer: string | null = "/home/u/Plan.excalidraw";
    window.__SKEVO__ = {
      invoke: async () => null,
      service: async (service: string, command: string, args: Record<string, unknown>) => {
        calls.push([`${service}.${command}`, args]);
        return command === "save" ? answer : null;
      },
    } as unknown as never;
    const actions = drawingFileActions(exporters);
    await actions.handleExportToJSON();
    expect(calls[0]).toEqual(["dialog.save", { title: "Export Drawing", defaultPath: "Plan.excalidraw", filters: [{ name: "Excalidraw Drawing", extensions: ["excalidraw", "json"] }] }]);
    expect(calls[1][0]).toBe("fs.write_text_file");
    await actions.handleExportToPNG();
    expect(calls[3]).toEqual(["fs.write_file", { path: "/home/u/Plan.excalidraw", data: [0x89, 0x50, 0x4e, 0x47] }]);
    answer = null;
    calls.length = 0;
    await actions.handleExportToSVG();
    expect(calls.map((c) => c[0])).toEqual(["dialog.save"]);
  });

  it("shows a failed write with the host's reason", async () => {
    fakeEditor();
    vi.spyOn(console, "error").mockImplementation(() => {});
    window.__SKEVO__ = {
      invoke: async () => null,
      service: async (_service: string, command: string) => {
        if (command === "save") return "/full/disk/Plan.png";
        throw new Error("cannot write /full/disk/Plan.png");
      },
    } as unknown as never;
    await drawingFileActions(exporters).handleExportToPNG();
    expect(noticeStore.getState().notices.map((n) => `${n.title}: ${n.reason}`)).toEqual([
      "Failed to export PNG: cannot write /full/disk/Plan.png",
    ]);
  });
});

describe("image export", () => {
  it("renders with the chosen scale, background, dark mode and embedded scene, and only the selection when asked", async () => {
    fakeEditor([], { selectedElementIds: { box: true, frame: true, other: false }, viewBackgroundColor: "#fff" });
    const seen: { elements: readonly unknown[]; appState: Record<string, unknown>; size?: unknown }[] = [];
    const recording: Exporters = {
      ...exporters,
      exportToBlob: async (o) => {
        seen.push({ elements: o.elements, appState: o.appState as Record<string, unknown>, size: o.getDimensions?.(100, 50) });
        return new Blob(["png"]);
      },
      exportToSvg: async (o) => {
        seen.push({ elements: o.elements, appState: o.appState as Record<string, unknown> });
        return document.createElementNS("http://www.w3.org/2000/svg", "svg");
      },
    };
    const actions = drawingFileActions(recording);
    const options = { format: "png", scale: 3, background: false, darkMode: true, onlySelected: true, embedScene: true } as const;
    await actions.renderImage(options);
    expect(seen[0].size).toEqual({ width: 300, height: 150, scale: 3 });
    expect(seen[0].elements.map((e) => (e as { id: string }).id)).toEqual(["box", "label", "frame", "inside"]);
    expect(seen[0].appState).toMatchObject({ exportBackground: false, exportWithDarkMode: true, exportEmbedScene: true, exportScale: 3 });
    const svg = await actions.renderImage({ ...options, format: "svg", onlySelected: false });
    expect(svg.type).toBe("image/svg+xml");
    expect(seen[1].elements).toHaveLength(5);
  });

  it("refuses to export an empty selection, and copies a PNG to the clipboard or says why not", async () => {
    fakeEditor([], { selectedElementIds: {} });
    const actions = drawingFileActions(exporters);
    const options = { format: "png", scale: 1, background: true, darkMode: false, onlySelected: true, embedScene: false } as const;
    await expect(actions.renderImage(options)).rejects.toThrow("nothing is selected");

    const written: unknown[] = [];
    vi.stubGlobal("ClipboardItem", class { constructor(readonly items: Record<string, Blob>) {} });
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { write: async (items: unknown[]) => void written.push(...items) } });
    expect(await actions.copyPngToClipboard({ ...options, onlySelected: false })).toBe(true);
    expect(Object.keys((written[0] as { items: Record<string, Blob> }).items)).toEqual(["image/png"]);
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { write: async () => Promise.reject(new Error("not allowed")) } });
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await actions.copyPngToClipboard({ ...options, onlySelected: false })).toBe(false);
    expect(noticeStore.getState().notices.map((n) => `${n.title}: ${n.reason}`)).toContain("Failed to copy the PNG: not allowed");
    vi.unstubAllGlobals();
  });
});
