import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as storage from "./storage";
import { normalizeCanvas, sanitizeAppState } from "./storage";
import { CANVASES_KEY } from "../constants";

type Call = { command: string; args: Record<string, unknown> | string };

// A bridge that records calls and answers from a table, as the host would.
function installBridge(answers: Record<string, unknown>): Call[] {
  const calls: Call[] = [];
  window.__SKEVO__ = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      const answer = answers[command];
      // The bridge rejects with an Error carrying the host's text.
      if (answer instanceof Error) throw Object.assign(new Error(answer.message), { name: "HostError" });
      return answer;
    },
  };
  return calls;
}

beforeEach(() => {
  window.localStorage.clear();
  delete window.__SKEVO__;
});
afterEach(() => {
  delete window.__SKEVO__;
  vi.restoreAllMocks();
});

describe("normalizeCanvas", () => {
  it("turns host records into the front-end form", () => {
    const canvas = normalizeCanvas({
      id: "c_1",
      title: "T",
      description: null,
      created_at: "2026-01-01T00:00:00.000Z",
      updated_at: "2026-01-02T00:00:00.000Z",
      elements: [{ id: "e" }],
      app_state: { gridSize: 20, collaborators: {} },
    });
    expect(canvas).toEqual({
      id: "c_1",
      title: "T",
      description: null,
      createdAt: "2026-01-01T00:00:00.000Z",
      updatedAt: "2026-01-02T00:00:00.000Z",
      elements: [{ id: "e" }],
      appState: { gridSize: 20 },
      deletedAt: null,
    });
  });

  it.each([
    ["elements as text", { elements: "[]" }, { elements: [] }],
    ["appState as a list", { appState: [1] }, { appState: {} }],
    ["appState as text", { appState: "x" }, { appState: {} }],
    ["appState null falls back to app_state", { appState: null, app_state: { a: 1 } }, { appState: { a: 1 } }],
  ])("%s", (_name, record, expected) => {
    expect(normalizeCanvas({ id: "x", title: "t", ...record })).toMatchObject(expected);
  });

  it("gives records without timestamps the time of reading", () => {
    vi.useFakeTimers({ now: new Date("2026-05-05T10:00:00.000Z") });
    expect(normalizeCanvas({ id: "x", title: "t" })).toMatchObject({
      createdAt: "2026-05-05T10:00:00.000Z",
      updatedAt: "2026-05-05T10:00:00.000Z",
    });
    vi.useRealTimers();
  });

  it("sanitizeAppState keeps a plain object without collaborators", () => {
    expect(sanitizeAppState({ collaborators: new Map(), zoom: { value: 2 } })).toEqual({ zoom: { value: 2 } });
    expect(sanitizeAppState(null)).toEqual({});
  });
});

describe("native mode", () => {
  it("sends exactly the keys of each command and normalises answers", async () => {
    const record = { id: "c_9", title: "N", description: null, created_at: "a", updated_at: "b", elements: [], app_state: {} };
    const calls = installBridge({ list_canvases: [record], create_canvas: record, load_canvas: null });
    expect(await storage.listCanvases()).toEqual([normalizeCanvas(record)]);
    expect((await storage.createCanvas("N")).id).toBe("c_9");
    expect(await storage.loadCanvas("c_404")).toBeNull();
    await storage.saveCanvas("c_9", [{ id: "e" }], { collaborators: [], gridSize: null });
    await storage.updateCanvasTitle("c_9", "M");
    await storage.deleteCanvas("c_9");
    expect(calls).toEqual([
      { command: "list_canvases", args: {} },
      { command: "create_canvas", args: { title: "N" } },
      { command: "load_canvas", args: { id: "c_404" } },
      { command: "save_canvas", args: JSON.stringify({ id: "c_9", appState: { gridSize: null }, elements: [{ id: "e" }] }) },
      { command: "update_canvas_title", args: { id: "c_9", title: "M" } },
      { command: "delete_canvas", args: { id: "c_9" } },
    ]);
  });

  it("lists summaries through the lighter command, or the full list from a host without it", async () => {
    const summary = { id: "c_1", title: "S", description: null, created_at: "a", updated_at: "b" };
    const calls = installBridge({ list_canvas_summaries: [summary] });
    expect(await storage.listCanvasSummaries()).toEqual([normalizeCanvas(summary)]);
    expect(calls.map((c) => c.command)).toEqual(["list_canvas_summaries"]);

    const older = installBridge({
      list_canvas_summaries: new Error("Command list_canvas_summaries not found"),
      list_canvases: [{ ...summary, elements: [1], app_state: {} }],
    });
    expect((await storage.listCanvasSummaries())[0].elements).toEqual([1]);
    expect(older.map((c) => c.command)).toEqual(["list_canvas_summaries", "list_canvases"]);
  });

  it("passes the host's error through unchanged", async () => {
    installBridge({ list_canvases: new Error("database is locked") });
    await expect(storage.listCanvases()).rejects.toThrow(/^database is locked$/);
  });
});

describe("browser mode", () => {
  it("creates, lists, saves, renames and deletes in local storage", async () => {
    const a = await storage.createCanvas("A");
    const b = await storage.createCanvas("  B  ");
    expect(a.id).toMatch(/^c_\d+_[a-z0-9]{1,7}$/);
    expect(b.title).toBe("  B  ");
    expect((await storage.listCanvases()).map((c) => c.title)).toEqual(["A", "  B  "]);

    await storage.saveCanvas(a.id, [{ id: "r" }], { collaborators: {}, viewBackgroundColor: "#fff" });
    await storage.updateCanvasTitle(b.id, "B2");
    const loaded = await storage.loadCanvas(a.id);
    expect(loaded?.elements).toEqual([{ id: "r" }]);
    expect(loaded?.appState).toEqual({ viewBackgroundColor: "#fff" });
    expect((await storage.loadCanvas(b.id))?.title).toBe("B2");

    await storage.deleteCanvas(a.id);
    expect((await storage.listCanvases()).map((c) => c.id)).toEqual([b.id]);
    expect(await storage.loadCanvas(a.id)).toBeNull();
  });

  it("searches titles and the words inside drawings, best first, with snippets; search syntax is plain text", async () => {
    const notes = await storage.createCanvas("Backend notes");
    const plan = await storage.createCanvas("Database plan");
    const frames = await storage.createCanvas("Frames");
    const trashed = await storage.createCanvas("Trashed");
    await storage.saveCanvas(notes.id, [{ id: "t", type: "text", text: 'the database diagram of "orders" (NEAR) a-b' }], {});
    await storage.saveCanvas(frames.id, [{ id: "f", type: "frame", name: "Checkout flow" }, { id: "d", type: "text", text: "diagram", isDeleted: true }], {});
    await storage.saveCanvas(trashed.id, [{ id: "t", type: "text", text: "diagram" }], {});
    await storage.trashCanvas(trashed.id);

    expect(await storage.searchCanvases("DIAGRAM")).toEqual([{ id: notes.id, snippet: "the database \u0002diagram\u0003 of \"orders\" (NEAR) a-b" }]);
    expect((await storage.searchCanvases("database")).map((h) => h.id)).toEqual([plan.id, notes.id]);
    expect((await storage.searchCanvases("checkout")).map((h) => h.id)).toEqual([frames.id]);
    for (const query of ['"orders"', "(NEAR)", "a-b", "*", '"', "  "]) await expect(storage.searchCanvases(query)).resolves.toBeDefined();
    expect((await storage.searchCanvases('"orders" a-b')).map((h) => h.id)).toEqual([notes.id]);
    expect(await storage.searchCanvases("   ")).toEqual([]);
  });

  it("refuses a save or rename of an unknown id, leaving the stored text untouched", async () => {
    await storage.createCanvas("A");
    const before = window.localStorage.getItem(CANVASES_KEY);
    await expect(storage.saveCanvas("c_404", [1], {})).rejects.toThrow(/^no drawing with id c_404$/);
    await expect(storage.updateCanvasTitle("c_404", "x")).rejects.toThrow(/^no drawing with id c_404$/);
    expect(window.localStorage.getItem(CANVASES_KEY)).toBe(before);
  });

  it.each(["not json", "{}", "42", "null"])("lists stored %s as no drawings", async (text) => {
    window.localStorage.setItem(CANVASES_KEY, text);
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await storage.listCanvases()).toEqual([]);
  });

  it("survives entries of the wrong shape", async () => {
    window.localStorage.setItem(
      CANVASES_KEY,
      JSON.stringify([null, 5, { id: "c_1", title: 7, elements: {}, appState: "x", updatedAt: "not a date" }]),
    );
    const [canvas, ...rest] = await storage.listCanvases();
    expect(rest).toEqual([]);
    expect(canvas).toMatchObject({ id: "c_1", elements: [], appState: {}, updatedAt: "not a date" });
  });

  it("fails an operation whose write the storage refuses, and keeps what was stored", async () => {
    const a = await storage.createCanvas("A");
    const before = window.localStorage.getItem(CANVASES_KEY);
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(window.localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    await expect(storage.saveCanvas(a.id, [{ id: "big" }], {})).rejects.toThrow("quota");
    await expect(storage.createCanvas("B")).rejects.toThrow();
    expect(log).toHaveBeenCalledWith("Failed to save canvases to local storage:", expect.anything());
    vi.restoreAllMocks();
    expect(window.localStorage.getItem(CANVASES_KEY)).toBe(before);
  });
});

describe("jsonInSlices", () => {
  it("writes the same JSON as one stringify, for any length", async () => {
    const { jsonInSlices } = await import("../native/bridge");
    for (const n of [0, 1, 249, 250, 251, 1000]) {
      const list = Array.from({ length: n }, (_, i) => ({ id: `e${i}`, points: [[i, i / 3]] }));
      const text = await jsonInSlices({ id: "c_1", appState: { a: [] } }, "elements", list);
      expect(JSON.parse(text)).toEqual({ id: "c_1", appState: { a: [] }, elements: list });
    }
    expect(await jsonInSlices({}, "items", [1, 2])).toBe('{"items":[1,2]}');
  });
});
