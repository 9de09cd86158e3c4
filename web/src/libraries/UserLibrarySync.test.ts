import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { notifyLibraryItemsInstalled, notifyUserLibrarySynced } from "./libraryEvents";
import type { LibraryItem } from "./libraryTypes";
import { flushUserLibraries, UserLibrarySync } from "./UserLibrarySync";
import { LIBRARY_RETRY_MS, LIBRARY_SAVE_DELAY_MS, USER_LIBRARY_KEY } from "../constants";
import { importEditorBeforeAll } from "../ui/testEditorModule";
import { argsOfCall } from "../native/testBridge";

// The editor package measures text on a 2D canvas when it loads.
HTMLCanvasElement.prototype.getContext = (() => ({ filter: "none", measureText: () => ({ width: 0 }) })) as never;

const item = (id: string, nonce = 1) =>
  ({ id, status: "published", created: 1, elements: [{ id: `e-${id}`, versionNonce: nonce }] }) as unknown as LibraryItem;
const stored = () => JSON.parse(window.localStorage.getItem(USER_LIBRARY_KEY) ?? "null") as LibraryItem[] | null;
const ids = (items: readonly LibraryItem[] | null) => items?.map((i) => i.id);

// A host whose personal-library commands can be made to fail.
function installHost(start: LibraryItem[]) {
  const host = { items: start, failReads: false, failWrites: false, writes: 0 };
  window.__SKEVO__ = {
    invoke: async (command, args) => {
      if (command === "get_user_library") {
        if (host.failReads) throw "database is locked";
        return host.items;
      }
      if (command === "set_user_library") {
        if (host.failWrites) throw "disk I/O error";
        host.writes++;
        host.items = argsOfCall(args).items as typeof host.items;
        return null;
      }
      throw `unexpected ${command}`;
    },
  };
  return host;
}

// Loaded once up front, so that merges inside fake-timer tests do not wait for it.
importEditorBeforeAll();

beforeEach(() => {
  window.localStorage.clear();
  delete window.__SKEVO__;
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__SKEVO__;
});

describe("UserLibrarySync", () => {
  it("writes the last of a burst of changes once, 300 ms after it", async () => {
    vi.useFakeTimers();
    const setItem = vi.spyOn(window.localStorage, "setItem");
    const sync = new UserLibrarySync();
    sync.handleLibraryChange([item("a")]);
    await vi.advanceTimersByTimeAsync(100);
    sync.handleLibraryChange([item("a"), item("b")]);
    sync.handleLibraryChange([item("c")]);
    await vi.advanceTimersByTimeAsync(LIBRARY_SAVE_DELAY_MS - 1);
    expect(setItem).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(ids(stored())).toEqual(["c"]);
  });

  it("writes what is pending at once when the page goes away", async () => {
    const sync = new UserLibrarySync();
    sync.handleLibraryChange([item("a")]);
    await sync.dispose();
    expect(ids(stored())).toEqual(["a"]);
  });

  it("hands an editor the stored library only after a write under way", async () => {
    const sync = new UserLibrarySync();
    sync.handleLibraryChange([item("new")]);
    const flushed = sync.flush();
    expect(ids(await sync.initialLibraryItems())).toEqual(["new"]);
    await flushed;
  });

  it("keeps a list whose write failed and writes it again later", async () => {
    vi.useFakeTimers();
    const host = installHost([item("old")]);
    host.failWrites = true;
    const sync = new UserLibrarySync();
    expect(ids(await sync.initialLibraryItems())).toEqual(["old"]);
    sync.handleLibraryChange([item("new"), item("old")]);
    await vi.advanceTimersByTimeAsync(LIBRARY_SAVE_DELAY_MS);
    expect(ids(host.items)).toEqual(["old"]);
    host.failWrites = false;
    await vi.advanceTimersByTimeAsync(LIBRARY_RETRY_MS);
    expect(ids(host.items)).toEqual(["new", "old"]);
  });

  it("never writes over the stored library with a list that rests on a failed read", async () => {
    vi.useFakeTimers();
    const host = installHost([item("kept")]);
    host.failReads = true;
    const sync = new UserLibrarySync();
    const updateLibrary = vi.fn();
    sync.attach({ updateLibrary });
    expect(await sync.initialLibraryItems()).toEqual([]);
    // The editor reports its empty library, then the user adds an item.
    sync.handleLibraryChange([]);
    sync.handleLibraryChange([item("added")]);
    await vi.advanceTimersByTimeAsync(LIBRARY_SAVE_DELAY_MS + 3 * LIBRARY_RETRY_MS);
    expect(host.writes).toBe(0);
    expect(ids(host.items)).toEqual(["kept"]);
    // The store answers again: both lists are kept, and the editor is given the stored items.
    host.failReads = false;
    await vi.advanceTimersByTimeAsync(8 * LIBRARY_RETRY_MS);
    expect(ids(host.items)).toEqual(["added", "kept"]);
    expect(updateLibrary).toHaveBeenCalledWith(
      expect.objectContaining({ libraryItems: [item("kept")], merge: true, prompt: false, openLibraryMenu: false }),
    );
  });

  it("merges installed items into the attached editor until it is detached", () => {
    const sync = new UserLibrarySync();
    const updateLibrary = vi.fn();
    const detach = sync.attach({ updateLibrary });
    notifyLibraryItemsInstalled([item("i")]);
    detach();
    notifyLibraryItemsInstalled([item("j")]);
    expect(updateLibrary).toHaveBeenCalledTimes(1);
    expect(updateLibrary).toHaveBeenCalledWith({ libraryItems: [item("i")], merge: true, prompt: false, openLibraryMenu: false });
  });
});

describe("UserLibrarySync and the sync", () => {
  it("writes pending changes before a sync, then shows the stored list as the sync left it", async () => {
    const host = installHost([item("a")]);
    const sync = new UserLibrarySync();
    const updates: { ids: string[] | undefined; merge: boolean }[] = [];
    const detach = sync.attach({ updateLibrary: ({ libraryItems, merge }) => updates.push({ ids: ids(libraryItems), merge }) });
    sync.handleLibraryChange([item("a"), item("mine")]);
    await flushUserLibraries();
    expect(ids(host.items)).toEqual(["a", "mine"]);
    // Another device removed "a" and added "theirs".
    host.items = [item("mine"), item("theirs")];
    notifyUserLibrarySynced();
    await vi.waitFor(() => expect(updates).toEqual([{ ids: ["mine", "theirs"], merge: false }]));
    detach();
    notifyUserLibrarySynced();
    await flushUserLibraries();
    expect(updates).toHaveLength(1);
  });
});
