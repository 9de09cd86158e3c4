import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { serveCatalogue, type CatalogueServer, type Route } from "../../e2e/catalogueServer.mjs";
import { importEditorBeforeAll } from "../ui/testEditorModule";
import { argsOfCall } from "../native/testBridge";

// The editor package measures text on a 2D canvas when it loads.
HTMLCanvasElement.prototype.getContext = (() => ({ filter: "none", measureText: () => ({ width: 0 }) })) as never;

importEditorBeforeAll();

const KUBERNETES = "boemska-nik/kubernetes-icons.excalidrawlib";
const routes: Record<string, Route> = {};
let server: CatalogueServer;
beforeAll(async () => {
  server = await serveCatalogue(routes);
});
afterAll(() => server.close());

// A desktop host keeping saved libraries in memory.
function fakeHost() {
  const saved = new Map<string, Record<string, unknown>>();
  window.__SKEVO__ = {
    settings: { libraryCatalogueUrl: server.catalogueUrl, libraryFilesBase: `${server.base}/` },
    invoke: async (command: string, args: Record<string, unknown> | string | Uint8Array) => {
      const a = argsOfCall(args);
      if (command === "get_saved_libraries") return [...saved.values()];
      if (command === "save_library") return void saved.set(String((a.library as { id: string }).id), { ...(a.library as object) });
      if (command === "save_library_content") return void Object.assign(saved.get(String(a.id)) ?? {}, { items: a.items });
      if (command === "remove_saved_library") return void saved.delete(String(a.id));
      if (command === "get_user_library") return [];
      if (command === "set_user_library") return null;
      throw new Error(`unexpected ${command}`);
    },
  };
  return saved;
}

// The client reads the host's addresses when it loads: a fresh set of modules per test.
async function load() {
  vi.resetModules();
  const store = await import("./LibrariesStore");
  const notices = await import("../ui/notices");
  return { store, notices: () => notices.noticeStore.getState().notices };
}

beforeEach(() => {
  for (const path of Object.keys(routes)) delete routes[path];
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("LibrariesStore", () => {
  it("keeps a catalogue that cannot be had to the browser, with no notice, and Try again loads it", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fakeHost();
    routes["/libraries.json"] = { status: 500, body: "oops" };
    const { store, notices } = await load();
    store.startBrowser();
    await vi.waitFor(() => expect(store.librariesStore.getState().catalogueLoading).toBe(false));
    expect(store.librariesStore.getState().catalogueError).toBe("HTTP error! status: 500");
    expect(notices()).toEqual([]);

    delete routes["/libraries.json"];
    await store.loadCatalogue();
    expect(store.librariesStore.getState().catalogue).toHaveLength(230);
    expect(store.librariesStore.getState().catalogueError).toBeNull();
  });

  it("stores nothing of a library whose download fails, and saves it whole on Retry", async () => {
    const saved = fakeHost();
    routes[`/libraries/${KUBERNETES}`] = { status: 404, body: "gone" };
    const { store, notices } = await load();
    store.startBrowser();
    await vi.waitFor(() => expect(store.librariesStore.getState().catalogue).toHaveLength(230));
    const entry = store.librariesStore.getState().catalogue.find((e) => e.source === KUBERNETES)!;

    await store.saveCatalogueEntry(entry);
    expect(saved.size).toBe(0);
    expect(store.librariesStore.getState().saved).toEqual([]);
    const [notice] = notices();
    expect(notice.title).toBe("Failed to save library Kubernetes icons");
    expect(notice.reason).toBe("HTTP error! status: 404");

    delete routes[`/libraries/${KUBERNETES}`];
    notice.retry!();
    await vi.waitFor(() => expect(store.librariesStore.getState().savingId).toBeNull());
    expect(store.librariesStore.getState().saved.map((l) => l.id)).toEqual([entry.id]);
    expect((saved.get(entry.id)?.items as unknown[]).length).toBe(74);
    expect(notices()).toEqual([]);
  });
});
