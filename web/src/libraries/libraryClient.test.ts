import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { readCatalogue, readLibraryFile, serveCatalogue, type CatalogueServer } from "../../e2e/catalogueServer.mjs";
import { countLibraryItems, filterLibraries, getSavedLibraries, getUserLibrary, hashString, normalizeLibraryItems, persistInstalledItems, removeSavedLibrary, resolveLibraryUrl, saveLibrary, saveLibraryContent, savedLibraryFromCatalogue, withStableId } from "./libraryClient";
import {
  LIBRARY_BROWSE_REQUESTED, notifyLibraryItemsInstalled, onLibraryBrowseRequested, onLibraryConfigUpdated,
  onLibraryItemsInstalled, requestLibraryBrowse,
} from "./libraryEvents";
import type { CatalogueEntry, LibraryItem, SavedLibrary } from "./libraryTypes";
import { importEditorBeforeAll } from "../ui/testEditorModule";
import { SAVED_LIBRARIES_KEY, UNREADABLE_USER_LIBRARY_KEY, USER_LIBRARY_KEY } from "../constants";
import { argsOfCall } from "../native/testBridge";

importEditorBeforeAll();

// The editor package measures text on a 2D canvas when it loads.
HTMLCanvasElement.prototype.getContext = (() => ({ filter: "none", measureText: () => ({ width: 0 }) })) as never;

type Call = { command: string; args: unknown };

function installBridge(answer: (command: string, args: unknown) => unknown): Call[] {
  const calls: Call[] = [];
  window.__SKEVO__ = {
    invoke: async (command, args) => {
      const parsed = argsOfCall(args);
      calls.push({ command, args: parsed });
      return answer(command, parsed);
    },
  };
  return calls;
}

const element = (id: string, versionNonce = 1) => ({
  id, type: "rectangle", x: 0, y: 0, width: 10, height: 10, version: 1, versionNonce,
});
const item = (id: string, ...elements: ReturnType<typeof element>[]): LibraryItem =>
  ({ id, status: "published", created: 1, elements }) as unknown as LibraryItem;

beforeEach(() => {
  window.localStorage.clear();
  delete window.__SKEVO__;
});
afterEach(() => {
  delete window.__SKEVO__;
  vi.restoreAllMocks();
});

describe("hashString and resolveLibraryUrl", () => {
  it.each([
    ["abc", "22ci"],
    ["", "0"],
    ["xfjfxv(", "zik0zk"], // ends on the most negative 32-bit value
  ])("hashes %j to %s", (text, hash) => {
    expect(hashString(text)).toBe(hash);
  });

  it.each([
    [undefined, ""],
    ["", ""],
    ["https://cdn.example/a.excalidrawlib", "https://cdn.example/a.excalidrawlib"],
    ["http://cdn.example/a.png", "http://cdn.example/a.png"],
    ["HTTPS://cdn.example/a.png", "https://libraries.excalidraw.com/libraries/HTTPS://cdn.example/a.png"],
    ["a b//c.png", "https://libraries.excalidraw.com/libraries/a b//c.png"],
  ])("resolves %j to %j", (path, url) => {
    expect(resolveLibraryUrl(path)).toBe(url);
  });
});

describe("normalizeLibraryItems", () => {
  it.each([
    ["older form", "youritjang/stick-figures.excalidrawlib", 9],
    ["current form", "boemska-nik/kubernetes-icons.excalidrawlib", 74],
  ])("gives stable ids for the %s, and a second download merges as nothing new", async (_form, source, count) => {
    const first = await normalizeLibraryItems(readLibraryFile(source), "lib");
    const second = await normalizeLibraryItems(readLibraryFile(source), "lib");
    expect(first).toHaveLength(count);
    expect(second.map((i) => i.id)).toEqual(first.map((i) => i.id));
    for (const it of first) {
      expect(it.id).toMatch(/^lib-[0-9a-z]+$/);
      expect(it.status).toBe("published");
    }
    const { mergeLibraryItems } = await import("@excalidraw/excalidraw");
    expect(mergeLibraryItems(first as never, second as never)).toHaveLength(count);
  });

  it("builds ids from the sorted element ids, and from the item id without elements ids", async () => {
    // Items that repeat element ids (as catalogue libraries do) still get ids of their own, the same every time.
    const content = {
      libraryItems: [item("x", element("b"), element("a")), item("y", element("a"), element("b")), item("z", element("b"), element("a"))],
    };
    const items = await normalizeLibraryItems(content, "L");
    const id = `L-${hashString("a,b")}`;
    expect(items.map((i) => i.id)).toEqual([id, `${id}-2`, `${id}-3`]);
    expect((await normalizeLibraryItems(content, "L")).map((i) => i.id)).toEqual(items.map((i) => i.id));
    const older = await normalizeLibraryItems({ library: [[element("z")], []] }, "L");
    expect(older.map((i) => i.id)).toEqual([`L-${hashString("z")}`]); // the empty one is dropped
  });

  it.each([
    ["libraryItems an object beside a valid library", { libraryItems: {}, library: [[element("a")]] }],
    ["neither form", { items: [[element("a")]] }],
    ["a list", [[element("a")]]],
    ["text", "nope"],
    ["items without elements", { libraryItems: [{ id: "x" }, { id: "y", elements: [] }] }],
  ])("gives no items for %s", async (_name, content) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await normalizeLibraryItems(content, "L")).toEqual([]);
  });

  it("falls back to library when libraryItems is null", async () => {
    expect(await normalizeLibraryItems({ libraryItems: null, library: [[element("a")]] }, "L")).toHaveLength(1);
  });
});

describe("catalogue helpers", () => {
  const entries = [
    { id: "1", name: "Arrows", description: "Curved", authors: [{ name: "ann lee" }] },
    { id: "2", name: "Boxes", description: "big boxes", authors: [] },
    { id: "3", name: 7, description: null, authors: "x" },
  ] as CatalogueEntry[];

  it.each([
    ["ANN", ["1"]],
    ["box", ["2"]],
    [" ", ["1", "2"]],
    ["zzz", []],
  ])("filterLibraries(%j)", (query, ids) => {
    expect(filterLibraries(entries, query).map((e) => e.id)).toEqual(ids);
  });

  it("counts item names first, then items", () => {
    const saved = (names: string[], items: number) =>
      ({ item_names: names, items: Array.from({ length: items }, () => item("i")) }) as SavedLibrary;
    expect(countLibraryItems(saved([], 3))).toBe(3);
    expect(countLibraryItems(saved(["one"], 0))).toBe(1);
    expect(countLibraryItems(null)).toBe(0);
  });

  it("gives catalogue entries without an id one made from the source, the same every time", () => {
    const catalogue = readCatalogue();
    const withoutId = catalogue.filter((e) => typeof e.id !== "string");
    expect(withoutId.length).toBeGreaterThan(0);
    const ids = withoutId.map((e) => withStableId(e).id);
    expect(ids).toEqual(withoutId.map((e) => withStableId({ ...e }).id));
    expect(new Set(ids).size).toBe(ids.length);
    expect(withStableId({ id: "keep", source: "a" }).id).toBe("keep");
  });

  it("stores wrong-typed catalogue fields as empty values the host accepts", () => {
    const saved = savedLibraryFromCatalogue({ id: "x", name: 3, authors: "a", version: 1.5, itemNames: ["a", 2] });
    expect(saved).toMatchObject({ name: "", authors: [], version: 0, item_names: ["a", ""], items: [], fetched_at: null });
  });
});

describe("library events", () => {
  it("parses browse requests, treating anything odd as a request for the list", () => {
    const seen: (string | null)[] = [];
    const stop = onLibraryBrowseRequested((id) => seen.push(id));
    requestLibraryBrowse("abc");
    requestLibraryBrowse(null);
    for (const detail of [[1], { libraryId: 5 }, null, {}]) {
      window.dispatchEvent(new CustomEvent(LIBRARY_BROWSE_REQUESTED, { detail }));
    }
    window.dispatchEvent(new Event(LIBRARY_BROWSE_REQUESTED));
    stop();
    requestLibraryBrowse("after");
    expect(seen).toEqual(["abc", null, null, null, null, null, null]);
  });

  it("passes installed items on only when the detail is a list", () => {
    const seen: unknown[] = [];
    const stop = onLibraryItemsInstalled((items) => seen.push(items));
    notifyLibraryItemsInstalled([item("a")]);
    window.dispatchEvent(new CustomEvent("library-items-installed", { detail: { not: "a list" } }));
    stop();
    expect(seen).toEqual([[item("a")]]);
  });
});

describe("saved libraries", () => {
  const saved = (id: string, name = id) => savedLibraryFromCatalogue({ id, name, itemNames: ["n"] });

  it("keeps them in local storage in a browser, replacing an entry of the same id at the end", async () => {
    const events = vi.fn();
    const stop = onLibraryConfigUpdated(events);
    await saveLibrary(saved("a"));
    await saveLibrary(saved("b"));
    await saveLibrary(saved("a", "A again"));
    await saveLibraryContent("b", ["x"], [item("i", element("e"))]);
    await expect(saveLibraryContent("missing", [], [])).rejects.toThrow("no saved library with id missing");
    await removeSavedLibrary("nothing");
    stop();
    const list = await getSavedLibraries();
    expect(list.map((l) => [l.id, l.name])).toEqual([["b", "b"], ["a", "A again"]]);
    expect(list[0]).toMatchObject({ item_names: ["x"], items: [{ id: "i" }] });
    expect(list[0].fetched_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(events).toHaveBeenCalledTimes(5); // not for the refused content
    await removeSavedLibrary("a");
    expect((await getSavedLibraries()).map((l) => l.id)).toEqual(["b"]);
  });

  it("reads damaged or odd stored lists as empty, and fills missing lists of an entry", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    window.localStorage.setItem(SAVED_LIBRARIES_KEY, "{");
    expect(await getSavedLibraries()).toEqual([]);
    window.localStorage.setItem(SAVED_LIBRARIES_KEY, JSON.stringify([{ id: "a", items: null }, 3]));
    expect(await getSavedLibraries()).toMatchObject([{ id: "a", items: [], item_names: [] }]);
  });

  it("sends the host's commands in the desktop app; a refused write fires no event", async () => {
    const calls = installBridge((command) => {
      if (command === "remove_saved_library") throw "database is locked";
      return command === "get_saved_libraries" ? [{ id: "a", item_names: null }] : null;
    });
    const events = vi.fn();
    const stop = onLibraryConfigUpdated(events);
    await saveLibrary(saved("a"));
    await saveLibraryContent("a", ["n"], [item("i", element("e"))]);
    await expect(removeSavedLibrary("a")).rejects.toBe("database is locked");
    stop();
    expect(await getSavedLibraries()).toMatchObject([{ id: "a", item_names: [], items: [] }]);
    expect(calls.slice(0, 3)).toMatchObject([
      { command: "save_library", args: { library: { id: "a", item_names: ["n"] } } },
      { command: "save_library_content", args: { id: "a", itemNames: ["n"], items: [{ id: "i" }] } },
      { command: "remove_saved_library", args: { id: "a" } },
    ]);
    expect(events).toHaveBeenCalledTimes(2);
  });
});

describe("personal library", () => {
  it("installs run one after another and keep both sets, the later call's new items first", async () => {
    window.localStorage.setItem(USER_LIBRARY_KEY, JSON.stringify([item("old", element("o"))]));
    const events: LibraryItem[][] = [];
    const stop = onLibraryItemsInstalled((items) => events.push(items));
    const first = [item("a", element("a"))];
    const second = [item("b", element("b")), item("a-again", element("a"))];
    await Promise.all([persistInstalledItems(first), persistInstalledItems(second)]);
    stop();
    expect((await getUserLibrary()).map((i) => i.id)).toEqual(["b", "a", "old"]);
    expect(events).toEqual([first, second]);
  });

  it("keeps every item of a library that repeats element ids, and mends a stored list with repeated ids", async () => {
    const content = { libraryItems: [item("x", element("a", 5)), item("y", element("a", 5)), item("w", element("a", 6))] };
    await persistInstalledItems(await normalizeLibraryItems(content, "L"));
    const stored = await getUserLibrary();
    expect(stored).toHaveLength(3);
    expect(new Set(stored.map((i) => i.id)).size).toBe(3);

    window.localStorage.setItem(USER_LIBRARY_KEY, JSON.stringify([item("d", element("p")), item("d", element("q")), item("d-2", element("r"))]));
    expect((await getUserLibrary()).map((i) => i.id)).toEqual(["d", "d-3", "d-2"]);
  });

  it("stores nothing and fires nothing for an empty install", async () => {
    const seen = vi.fn();
    const stop = onLibraryItemsInstalled(seen);
    await persistInstalledItems([]);
    stop();
    expect(seen).not.toHaveBeenCalled();
    expect(window.localStorage.getItem(USER_LIBRARY_KEY)).toBeNull();
  });

  it("never writes over the stored library after a failed read, and still announces the install", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const calls = installBridge((command) => {
      if (command === "get_user_library") throw "database is locked";
      return null;
    });
    const seen = vi.fn();
    const stop = onLibraryItemsInstalled(seen);
    await persistInstalledItems([item("a", element("a"))]);
    stop();
    expect(calls.map((c) => c.command)).toEqual(["get_user_library"]);
    expect(seen).toHaveBeenCalledTimes(1);
    expect(await getUserLibrary()).toEqual([]);
  });

  it("announces an install whose write fails, and a later install still runs", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    let failWrites = true;
    const calls = installBridge((command) => {
      if (command === "set_user_library" && failWrites) throw "disk full";
      return command === "get_user_library" ? [] : null;
    });
    const seen = vi.fn();
    const stop = onLibraryItemsInstalled(seen);
    await persistInstalledItems([item("a", element("a"))]);
    failWrites = false;
    await persistInstalledItems([item("b", element("b"))]);
    stop();
    expect(seen).toHaveBeenCalledTimes(2);
    expect(errors).toHaveBeenCalledWith("Failed to save user library:", "disk full");
    expect(calls.filter((c) => c.command === "set_user_library")).toHaveLength(2);
  });

  it("keeps an unreadable stored library aside instead of writing over it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    window.localStorage.setItem(USER_LIBRARY_KEY, "[{broken");
    await persistInstalledItems([item("a", element("a"))]);
    expect(window.localStorage.getItem(UNREADABLE_USER_LIBRARY_KEY)).toBe("[{broken");
    expect((await getUserLibrary()).map((i) => i.id)).toEqual(["a"]);
  });
});

describe("fetching from a catalogue server", () => {
  let server: CatalogueServer;
  let client: typeof import("./libraryClient");

  beforeAll(async () => {
    server = await serveCatalogue({
      "/bad/not-json": { body: "<html>" },
      "/bad/500": { status: 500, body: "oops" },
      "/bad/object": { body: '{"libraries":[]}' },
    });
  });
  afterAll(() => server.close());
  // The addresses are read when the module loads, from the host's settings.
  async function loadClient(catalogueUrl = server.catalogueUrl) {
    window.__SKEVO__ = { invoke: async () => null, settings: { libraryCatalogueUrl: catalogueUrl, libraryFilesBase: `${server.base}/` } };
    vi.resetModules();
    client = await import("./libraryClient");
  }
  beforeEach(() => loadClient());

  it("fetches the catalogue, giving every entry an id, and a library file by its source", async () => {
    const catalogue = await client.fetchLibraryCatalogue();
    expect(catalogue).toHaveLength(230);
    expect(catalogue.every((e) => typeof e.id === "string" && e.id.length > 0)).toBe(true);
    const kubernetes = catalogue.find((e) => e.source === "boemska-nik/kubernetes-icons.excalidrawlib")!;
    expect(kubernetes.id).toMatch(/^src-/);
    const content = (await client.fetchLibraryContent(kubernetes)) as { libraryItems: unknown[] };
    expect(content.libraryItems).toHaveLength(74);
    expect(client.resolveLibraryUrl("a/b.png")).toBe(`${server.base}/libraries/a/b.png`);
  });

  it.each([
    ["a 404", "nobody/missing.excalidrawlib", "HTTP error! status: 404"],
    ["a 500", "../bad/500", "HTTP error! status: 500"],
    ["not JSON", "../bad/not-json", "JSON"],
  ])("refuses a library file that is %s, with the reason", async (_name, source, message) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(client.fetchLibraryContent({ id: "x", name: "Gone", source })).rejects.toThrow(message);
    expect(errors.mock.calls[0][0]).toBe("Failed to fetch library content for Gone:");
    expect(String(errors.mock.calls[0][1])).toContain(message);
  });

  it.each([
    ["/bad/500", "HTTP error! status: 500"],
    ["/bad/not-json", "JSON"],
    ["/bad/object", "the catalogue is not a list of libraries"],
    ["/nothing-here.json", "HTTP error! status: 404"],
  ])("refuses the catalogue at %s, with the reason", async (path, message) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await loadClient(`${server.base}${path}`);
    await expect(client.fetchLibraryCatalogue()).rejects.toThrow(message);
    expect(errors.mock.calls[0][0]).toBe("Failed to fetch libraries:");
    expect(String(errors.mock.calls[0][1])).toContain(message);
  });
});
