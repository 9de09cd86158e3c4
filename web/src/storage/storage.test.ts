import { createStore, del, get, keys, set } from "idb-keyval";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as storage from "./storage";
import { normalizeCanvas, sanitizeAppState } from "./storage";
import { CANVASES_KEY } from "../constants";
import { forgetTheMove } from "./browser/browserDrawings";
import { noticeStore } from "../ui/notices";

// Arguments the page wrote itself (as UTF-8 bytes) are kept as their text.
type Call = { command: string; args: Record<string, unknown> | string };

// A bridge that records calls and answers from a table, as the host would.
function installBridge(answers: Record<string, unknown>): Call[] {
  const calls: Call[] = [];
  window.__SKEVO__ = {
    invoke: async (command, args) => {
      calls.push({ command, args: args instanceof Uint8Array ? new TextDecoder().decode(args) : args });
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
      { command: "save_canvas", args: JSON.stringify({ id: "c_9", appState: { gridSize: null }, synced: 0, elements: [{ id: "e" }] }) },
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

  it("keeps the version at opening once the page is idle, before the drawing's next write; a drawing gone has none", async () => {
    const calls = installBridge({ keep_canvas_version: 7, save_canvas: null });
    const kept = storage.keepOpenedVersion("c_9");
    const saved = storage.saveCanvas("c_9", [{ id: "e" }], {});
    expect(calls).toEqual([]); // nothing before the page is idle
    await Promise.all([kept, saved]);
    expect(calls.map((c) => c.command)).toEqual(["keep_canvas_version", "save_canvas"]);
    expect(calls[0].args).toEqual({ id: "c_9", reason: "opened" });

    installBridge({ keep_canvas_version: new Error("no drawing with id c_9") });
    await expect(storage.keepOpenedVersion("c_9")).resolves.toBeUndefined();
    installBridge({ keep_canvas_version: new Error("database is locked") });
    await expect(storage.keepOpenedVersion("c_9")).rejects.toThrow("database is locked");
  });

  it("passes the host's error through unchanged", async () => {
    installBridge({ list_canvases: new Error("database is locked") });
    await expect(storage.listCanvases()).rejects.toThrow(/^database is locked$/);
  });
});

describe("browser mode", () => {
  it("creates, lists, saves, renames and deletes in IndexedDB", async () => {
    const a = await storage.createCanvas("A");
    const b = await storage.createCanvas("  B  ");
    expect(a.id).toMatch(/^c_\d+_[a-z0-9]{1,7}$/);
    expect(b.title).toBe("  B  ");
    expect((await storage.listCanvases()).map((c) => c.title).sort()).toEqual(["  B  ", "A"]);

    await storage.saveCanvas(a.id, [{ id: "r", type: "text", text: "hello" }], { collaborators: {}, viewBackgroundColor: "#fff" });
    await storage.updateCanvasTitle(b.id, "B2");
    const loaded = await storage.loadCanvas(a.id);
    expect(loaded?.elements).toEqual([{ id: "r", type: "text", text: "hello" }]);
    expect(loaded?.appState).toEqual({ viewBackgroundColor: "#fff" });
    expect((await storage.loadCanvas(b.id))?.title).toBe("B2");
    // The lists carry no content, as the host's do.
    const summary = (await storage.listCanvasSummaries()).find((c) => c.id === a.id);
    expect(summary).toEqual({ ...loaded, elements: [], appState: {} });

    await storage.deleteCanvas(a.id);
    expect((await storage.listCanvases()).map((c) => c.id)).toEqual([b.id]);
    expect(await storage.loadCanvas(a.id)).toBeNull();
    expect(await storage.searchCanvases("hello")).toEqual([]);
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

  it("saves reading the drawing's summary, not its content, and keeps its other fields; without a summary it reads the drawing", async () => {
    const a = await storage.createCanvas("A");
    await storage.updateCanvasTitle(a.id, "Plan");
    await storage.saveCanvas(a.id, [{ id: "old", type: "text", text: "old" }], {});
    const before = (await storage.loadCanvas(a.id))!;
    const read = vi.spyOn(IDBObjectStore.prototype, "get");
    await storage.saveCanvas(a.id, [{ id: "new", type: "text", text: "new" }], { viewBackgroundColor: "#fff" });
    expect(read.mock.calls.map(([key]) => String(key))).not.toContain(`d:${a.id}`);
    read.mockRestore();
    const saved = (await storage.loadCanvas(a.id))!;
    expect(saved).toEqual({ ...before, elements: [{ id: "new", type: "text", text: "new" }], appState: { viewBackgroundColor: "#fff" }, updatedAt: saved.updatedAt });
    expect(await storage.searchCanvases("new")).toEqual([{ id: a.id, snippet: "\u0002new\u0003" }]);

    await del(`s:${a.id}`, createStore("skevo-drawings", "drawings"));
    await storage.saveCanvas(a.id, [{ id: "again" }], {});
    expect(await storage.loadCanvas(a.id)).toMatchObject({ title: "Plan", createdAt: before.createdAt, elements: [{ id: "again" }] });
  });

  it("refuses a save or rename of an unknown id, storing nothing", async () => {
    await storage.createCanvas("A");
    const before = await storage.listCanvases();
    await expect(storage.saveCanvas("c_404", [1], {})).rejects.toThrow(/^no drawing with id c_404$/);
    await expect(storage.updateCanvasTitle("c_404", "x")).rejects.toThrow(/^no drawing with id c_404$/);
    expect(await storage.listCanvases()).toEqual(before);
  });

  it("fails an operation whose write the browser refuses, and keeps what was stored", async () => {
    const a = await storage.createCanvas("A");
    await storage.saveCanvas(a.id, [{ id: "small" }], {});
    const before = await storage.listCanvases();
    vi.spyOn(IDBObjectStore.prototype, "put").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    await expect(storage.saveCanvas(a.id, [{ id: "big" }], {})).rejects.toThrow("quota");
    await expect(storage.createCanvas("B")).rejects.toThrow("quota");
    vi.restoreAllMocks();
    expect(await storage.listCanvases()).toEqual(before);
  });
});

describe("browser mode, large drawings", () => {
  const shapes = (count: number, tag: string) => Array.from({ length: count }, (_, i) => ({ id: `${tag}${i}`, type: "rectangle", x: i }));
  const store = () => createStore("skevo-drawings", "drawings");
  const partsOf = async (id: string) =>
    (await keys(store())).filter((key) => Array.isArray(key) && key[1] === id).map((key) => (key as unknown[])[2]);

  it("keeps a large drawing's elements in parts and reads it whole, through saves, a rename and a deletion", async () => {
    const a = await storage.createCanvas("A");
    await storage.saveCanvas(a.id, shapes(2500, "a"), {});
    expect(await partsOf(a.id)).toEqual([0, 1, 2]);
    expect(await get(`d:${a.id}`, store())).toMatchObject({ id: a.id, parts: 3 });
    expect(await get(`d:${a.id}`, store())).not.toHaveProperty("elements");
    expect((await storage.loadCanvas(a.id))?.elements).toEqual(shapes(2500, "a"));

    // Fewer parts, then few enough elements for the drawing's own record.
    await storage.saveCanvas(a.id, shapes(1200, "b"), {});
    expect(await partsOf(a.id)).toEqual([0, 1]);
    expect((await storage.loadCanvas(a.id))?.elements).toEqual(shapes(1200, "b"));
    await storage.updateCanvasTitle(a.id, "Renamed");
    expect(await storage.loadCanvas(a.id)).toMatchObject({ title: "Renamed", elements: shapes(1200, "b") });
    await storage.saveCanvas(a.id, shapes(3, "c"), {});
    expect(await partsOf(a.id)).toEqual([]);
    expect((await storage.loadCanvas(a.id))?.elements).toEqual(shapes(3, "c"));

    await storage.saveCanvas(a.id, shapes(1001, "d"), {});
    await storage.deleteCanvas(a.id);
    expect(await partsOf(a.id)).toEqual([]);
  });

  it("puts each part in a step of its own, once the one before it is stored", async () => {
    const a = await storage.createCanvas("A");
    const put = IDBObjectStore.prototype.put;
    const parts: IDBRequest[] = [];
    const before: string[] = [];
    vi.spyOn(IDBObjectStore.prototype, "put").mockImplementation(function (this: IDBObjectStore, value, key) {
      const request = put.call(this, value, key);
      if (Array.isArray(key)) {
        if (parts.length > 0) before.push(parts[parts.length - 1].readyState);
        parts.push(request);
      }
      return request;
    });
    await storage.saveCanvas(a.id, shapes(3500, "a"), {});
    vi.restoreAllMocks();
    expect(parts).toHaveLength(4);
    expect(before).toEqual(["done", "done", "done"]);
  });

  it("reads a large drawing an earlier release stored in one record, and a failed write keeps what was stored", async () => {
    const a = await storage.createCanvas("A");
    const record = { ...(await get(`d:${a.id}`, store())), elements: shapes(2500, "old") };
    await set(`d:${a.id}`, record, store());
    expect((await storage.loadCanvas(a.id))?.elements).toEqual(shapes(2500, "old"));

    // The last part refused: nothing of the save is stored.
    const put = IDBObjectStore.prototype.put;
    vi.spyOn(IDBObjectStore.prototype, "put").mockImplementation(function (this: IDBObjectStore, value, key) {
      if (Array.isArray(key) && key[2] === 2) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      return put.call(this, value, key);
    });
    await expect(storage.saveCanvas(a.id, shapes(2500, "new"), {})).rejects.toThrow("quota");
    vi.restoreAllMocks();
    expect((await storage.loadCanvas(a.id))?.elements).toEqual(shapes(2500, "old"));
    expect(await partsOf(a.id)).toEqual([]);
  });
});

describe("drawings kept in local storage by earlier releases", () => {
  const old = (id: string, updatedAt: string, extra: object = {}) =>
    ({ id, title: id, createdAt: "2026-01-01T00:00:00.000Z", updatedAt, elements: [{ id: `${id}-e`, type: "text", text: `words of ${id}` }], appState: {}, ...extra });

  it("move over once, each drawing whole, a newer one here kept; the old key goes after", async () => {
    await storage.createCanvas("made here first");
    window.localStorage.setItem(CANVASES_KEY, JSON.stringify([
      old("c_1", "2026-01-02T00:00:00.000Z"),
      old("c_2", "2026-01-03T00:00:00.000Z", { deletedAt: "2026-01-04T00:00:00.000Z", pinned: true }),
      null, 5, { title: "no id" },
    ]));
    forgetTheMove();
    expect((await storage.loadCanvas("c_1"))).toMatchObject({ ...old("c_1", "2026-01-02T00:00:00.000Z"), deletedAt: null });
    expect(window.localStorage.getItem(CANVASES_KEY)).toBeNull();
    expect((await storage.listTrashedCanvases()).map((c) => [c.id, c.pinned])).toEqual([["c_2", true]]);
    expect((await storage.searchCanvases("words")).map((h) => h.id)).toEqual(["c_1"]);
    expect((await storage.listCanvases()).map((c) => c.title).sort()).toEqual(["c_1", "made here first"]);

    // A second move (a page of an older release wrote the key again) keeps
    // what changed here since.
    await storage.updateCanvasTitle("c_1", "renamed here");
    window.localStorage.setItem(CANVASES_KEY, JSON.stringify([old("c_1", "2026-01-02T00:00:00.000Z"), old("c_3", "2026-01-05T00:00:00.000Z")]));
    forgetTheMove();
    expect((await storage.listCanvases()).map((c) => c.title).sort()).toEqual(["c_3", "made here first", "renamed here"]);
  });

  it.each(["not json", "{}", "42", "null"])("lists stored %s as no drawings and keeps it", async (text) => {
    window.localStorage.setItem(CANVASES_KEY, text);
    forgetTheMove();
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await storage.listCanvases()).toEqual([]);
    expect(window.localStorage.getItem(CANVASES_KEY)).toBe(text);
  });

  it("keep the old key when the move fails, show it, and move on the next start", async () => {
    const text = JSON.stringify([old("c_1", "2026-01-02T00:00:00.000Z")]);
    window.localStorage.setItem(CANVASES_KEY, text);
    forgetTheMove();
    vi.spyOn(IDBObjectStore.prototype, "put").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    expect(await storage.listCanvases()).toEqual([]);
    expect(window.localStorage.getItem(CANVASES_KEY)).toBe(text);
    expect(noticeStore.getState().notices.map((n) => `${n.title}: ${n.reason}`)).toEqual([
      "Failed to move the drawings into the browser's database: The quota has been exceeded.",
    ]);
    vi.restoreAllMocks();
    forgetTheMove();
    expect((await storage.listCanvases()).map((c) => c.id)).toEqual(["c_1"]);
    expect(window.localStorage.getItem(CANVASES_KEY)).toBeNull();
  });
});

describe("jsonInSlices", () => {
  const text = (bytes: Uint8Array) => new TextDecoder("utf-8", { fatal: true }).decode(bytes);

  it("writes the UTF-8 bytes of one stringify, for any length", async () => {
    const { jsonInSlices } = await import("../native/bridge");
    for (const n of [0, 1, 249, 250, 251, 5000]) {
      const list = Array.from({ length: n }, (_, i) => ({ id: `e${i}`, points: [[i, i / 3]] }));
      const bytes = await jsonInSlices({ id: "c_1", appState: { a: [] } }, "elements", list);
      expect(text(bytes)).toBe(JSON.stringify({ id: "c_1", appState: { a: [] }, elements: list }));
    }
    expect(text(await jsonInSlices({}, "items", [1, 2]))).toBe('{"items":[1,2]}');
  });

  it("makes room for characters past ASCII, wherever they are", async () => {
    const { jsonInSlices } = await import("../native/bridge");
    // Two, three and four bytes a character, from the first slice to the
    // last, and a slice of nothing else (its bytes three times its length).
    const labels = ["Café", "→ plan", "\u{1F600} done", "日本語".repeat(40000)];
    const list = Array.from({ length: 1200 }, (_, i) => ({ id: `e${i}`, text: i % 300 === 0 ? labels[i / 300] : "plain" }));
    const bytes = await jsonInSlices({ id: "c_1" }, "elements", list);
    expect(text(bytes)).toBe(JSON.stringify({ id: "c_1", elements: list }));
  });
});
