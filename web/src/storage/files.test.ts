import { beforeEach, describe, expect, it, vi } from "vitest";
import { forgetKnownFiles, loadFiles, usedFileIds } from "./files";
import * as storage from "./storage";
import { argsOfCall } from "../native/testBridge";

type Call = { command: string; body: string };

// A desktop host that stores what it is sent; `hold` keeps the answer of the
// matching calls back until released.
function fakeHost() {
  const stored = new Map<string, unknown>();
  const drawings = new Map<string, unknown[]>();
  const calls: Call[] = [];
  const held: (() => void)[] = [];
  let hold: ((command: string) => boolean) | null = null;
  window.__SKEVO__ = {
    invoke: async (command: string, args: Record<string, unknown> | string | Uint8Array) => {
      const a = argsOfCall(args);
      const body = JSON.stringify(a);
      calls.push({ command, body });
      if (hold?.(command)) await new Promise<void>((release) => held.push(release));
      if (command === "missing_files") return (a.ids as string[]).filter((id) => !stored.has(id));
      if (command === "save_files") for (const f of a.files as { id: string }[]) stored.set(f.id, f);
      if (command === "load_files") return (a.ids as string[]).filter((id) => stored.has(id)).map((id) => stored.get(id));
      if (command === "save_canvas") drawings.set(String(a.id), a.elements as unknown[]);
      return null;
    },
  };
  return {
    stored,
    drawings,
    calls,
    holdWhile: (match: (command: string) => boolean) => (hold = match),
    release: () => {
      hold = null;
      held.splice(0).forEach((r) => r());
    },
  };
}

const picture = (id: string, bytes: number) => ({
  id,
  mimeType: "image/png",
  dataURL: `data:image/png;base64,${"A".repeat(Math.ceil(bytes / 3) * 4)}`,
  created: 1,
});
const image = (fileId: string, version = 1) => ({ id: `img-${fileId}`, type: "image", fileId, version });

beforeEach(() => {
  forgetKnownFiles();
  delete window.__SKEVO__;
});

describe("pictures of a drawing", () => {
  it("are named by the image elements that use them, deleted ones too", () => {
    const elements = [image("a"), { ...image("b"), isDeleted: true }, image("a"), { id: "r", type: "rectangle", fileId: "x" }];
    expect(usedFileIds(elements)).toEqual(["a", "b"]);
  });

  it("cross the bridge once: a later autosave sends only the elements", async () => {
    const host = fakeHost();
    const files = { big: picture("big", 3 << 20), unused: picture("unused", 10) };
    await storage.saveCanvas("c_1", [image("big")], {}, files);
    expect(host.calls.map((c) => c.command)).toEqual(["missing_files", "save_files", "save_canvas"]);
    expect([...host.stored.keys()]).toEqual(["big"]);

    host.calls.length = 0;
    await storage.saveCanvas("c_1", [image("big", 2), { id: "r", type: "rectangle" }], {}, files);
    expect(host.calls.map((c) => c.command)).toEqual(["save_canvas"]);
    expect(host.calls[0].body.length).toBeLessThan(1000);
  });

  it("that the host refuses never hold the drawing back: it is written, and the save fails with the reason", async () => {
    const host = fakeHost();
    const invoke = window.__SKEVO__!.invoke;
    window.__SKEVO__!.invoke = async (command, args) => {
      if (command === "save_files") throw new Error("invalid args `files` for command `save_files`: file 1: too large");
      return invoke(command, args);
    };
    await expect(storage.saveCanvas("c_1", [image("huge")], {}, { huge: picture("huge", 10) })).rejects.toThrow(/too large/);
    expect(host.drawings.get("c_1")).toEqual([image("huge")]);
    // Not taken as stored: the next save tries the picture again.
    await expect(storage.saveCanvas("c_1", [image("huge")], {}, { huge: picture("huge", 10) })).rejects.toThrow(/too large/);
  });

  it("loaded with a drawing are known to be stored and not sent back", async () => {
    const host = fakeHost();
    host.stored.set("p", picture("p", 100));
    expect(await loadFiles("c_1", ["p", "gone"])).toEqual([picture("p", 100)]);
    host.calls.length = 0;
    await storage.saveCanvas("c_1", [image("p")], {}, { p: picture("p", 100) });
    expect(host.calls.map((c) => c.command)).toEqual(["save_canvas"]);
  });

  it("let go of and used again are checked again, since the store may have removed them", async () => {
    const host = fakeHost();
    const files = { p: picture("p", 100) };
    await storage.saveCanvas("c_1", [image("p")], {}, files);
    await storage.saveCanvas("c_1", [], {}, files);
    host.stored.delete("p"); // the host removes a picture no drawing uses
    host.calls.length = 0;
    await storage.saveCanvas("c_1", [image("p")], {}, files);
    expect(host.calls.map((c) => c.command)).toEqual(["missing_files", "save_files", "save_canvas"]);
    expect(host.stored.has("p")).toBe(true);
  });
});

describe("the writes of one drawing", () => {
  it("go out one after another, so an older write never lands after a newer one", async () => {
    const host = fakeHost();
    host.holdWhile((command) => command === "save_canvas");
    const many = Array.from({ length: 60_000 }, (_, i) => ({ id: `e${i}`, type: "rectangle", version: 1 }));
    const older = storage.saveCanvas("c_1", many, {});
    const newer = storage.saveCanvas("c_1", [{ id: "only", type: "rectangle", version: 9 }], {});
    // The newer write waits while the older one is held back by the host.
    await vi.waitFor(() => expect(host.calls.filter((c) => c.command === "save_canvas")).toHaveLength(1));
    expect(host.drawings.size).toBe(0);
    host.release();
    await Promise.all([older, newer]);
    expect(host.calls.filter((c) => c.command === "save_canvas")).toHaveLength(2);
    expect(host.drawings.get("c_1")).toEqual([{ id: "only", type: "rectangle", version: 9 }]);
    // Other drawings do not wait for it.
    await storage.saveCanvas("c_2", [], {});
    expect(host.drawings.get("c_2")).toEqual([]);
  });
});
