// Browser mode keeps a trash and versions of its own, by the host's rules.

import { clear, createStore, get, keys, set } from "idb-keyval";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as storage from "./storage";
import { forgetKnownFiles } from "./files";
import { keepVersion, listVersions, loadVersion, restoreVersion, saveVersion, thinned } from "./versions";
import { MARKERS_KEY, TRASH_KEEPS_MS } from "../constants";

const picture = { id: "pic", mimeType: "image/png", dataURL: "data:image/png;base64,iVBORw0KGgo=", created: 1 };
const image = { id: "img", type: "image", fileId: "pic", version: 1 };
const rect = (id: string, version = 1) => ({ id, type: "rectangle", version });

const storedPictures = () => keys(createStore("skevo-files", "files"));

beforeEach(async () => {
  window.localStorage.clear();
  forgetKnownFiles();
  await clear(createStore("skevo-files", "files"));
  await clear(createStore("skevo-versions", "versions"));
});
afterEach(() => vi.restoreAllMocks());

describe("thinning", () => {
  const HOUR = 3600_000;
  const DAY = 24 * HOUR;
  const now = 100 * 7 * DAY;
  it.each([
    ["keeps everything of the last hour", [now - 1, now - 60_000, now - HOUR + 1], 3],
    ["keeps the newest of each hour for a day", [now - 2 * HOUR + 1, now - 2 * HOUR + 2, now - 3 * HOUR + 1], 2],
    ["keeps the newest of each day for a month", [now - 2 * DAY + 1, now - 2 * DAY + 5, now - 3 * DAY + 1], 2],
    ["keeps the newest of each week after that", [now - 40 * DAY + 1, now - 40 * DAY + 2, now - 50 * DAY], 2],
  ])("%s", (_, times, kept) => {
    expect(thinned(times.map((createdMs) => ({ createdMs, name: null })), now)).toHaveLength(kept);
  });

  it("keeps named versions however old, newest first", () => {
    const list = [
      { createdMs: now - 40 * DAY, name: "a" },
      { createdMs: now - 40 * DAY + 1, name: "b" },
      { createdMs: now - 1, name: null },
    ];
    expect(thinned(list, now).map((v) => v.name)).toEqual([null, "b", "a"]);
  });
});

describe("browser-mode trash", () => {
  it("trashes out of the lists and restores every field", async () => {
    const a = await storage.createCanvas("A");
    await storage.createCanvas("B");
    await storage.saveCanvas(a.id, [rect("r")], { viewBackgroundColor: "#fff" });
    const before = await storage.loadCanvas(a.id);

    await storage.trashCanvas(a.id);
    expect((await storage.listCanvasSummaries()).map((c) => c.title)).toEqual(["B"]);
    expect((await storage.listCanvases()).map((c) => c.title)).toEqual(["B"]);
    const [trashed] = await storage.listTrashedCanvases();
    expect(trashed).toMatchObject({ id: a.id, title: "A", deletedAt: expect.any(String) });

    await storage.restoreCanvas(a.id);
    expect(await storage.loadCanvas(a.id)).toEqual({ ...before, deletedAt: null });
    expect(await storage.listTrashedCanvases()).toEqual([]);
    await expect(storage.trashCanvas("c_404")).rejects.toThrow(/^no drawing with id c_404$/);
  });

  it("goes for good when emptied or a month old, leaving markers and pictures others use", async () => {
    const old = await storage.createCanvas("Old");
    const other = await storage.createCanvas("Other");
    const recent = await storage.createCanvas("Recent");
    await storage.saveCanvas(old.id, [image], {}, { pic: picture });
    await storage.trashCanvas(old.id);
    expect(await storage.purgeOldTrash(Date.now() + TRASH_KEEPS_MS - 60_000)).toBe(0);
    expect(await storage.purgeOldTrash(Date.now() + TRASH_KEEPS_MS + 1000)).toBe(1);
    expect(Object.keys(JSON.parse(window.localStorage.getItem(MARKERS_KEY)!))).toEqual([old.id]);
    expect(await storedPictures()).toEqual([]);
    await storage.trashCanvas(recent.id);
    expect(await storage.emptyTrash()).toBe(1);
    expect((await storage.listCanvases()).map((c) => c.id)).toEqual([other.id]);
    expect(Object.keys(JSON.parse(window.localStorage.getItem(MARKERS_KEY)!)).sort()).toEqual([old.id, recent.id].sort());
  });
});

describe("browser-mode versions", () => {
  it("reads versions an earlier release kept in one record, and keeps each content apart once read", async () => {
    const a = await storage.createCanvas("A");
    const versionsDb = createStore("skevo-versions", "versions");
    const at = Date.now() - 60_000;
    const earlier = (versionId: number, elements: unknown[], name: string | null) => ({
      versionId, createdAt: new Date(versionId).toISOString(), createdMs: versionId, reason: "manual", name,
      elementCount: elements.length, bytes: 10, content: JSON.stringify({ elements, appState: {} }),
    });
    await set(a.id, [earlier(at, [image], "with picture"), earlier(at + 1, [rect("old")], null)], versionsDb);
    // The picture only the earlier version shows stays as the drawing lets it go.
    await storage.saveCanvas(a.id, [image], {}, { pic: picture });
    await storage.saveCanvas(a.id, [rect("now")], {});
    expect(await storedPictures()).toEqual(["pic"]);

    expect((await listVersions(a.id)).map((v) => v.name)).toEqual([null, "with picture"]);
    expect((await loadVersion(a.id, at)).elements).toEqual([image]);
    expect(await keepVersion(a.id, "import")).toEqual(expect.any(Number));
    expect((await listVersions(a.id)).map((v) => v.elementCount)).toEqual([1, 1, 1]);
    // The list holds no content now; each content is a record of its own.
    const list = (await get<object[]>(a.id, versionsDb))!;
    expect(list.filter((version) => "content" in version)).toEqual([]);
    expect((await keys(versionsDb)).filter(Array.isArray)).toHaveLength(3);
    expect((await loadVersion(a.id, at + 1)).elements).toEqual([rect("old")]);
    expect(await storedPictures()).toEqual(["pic"]);

    // Deleted for good, its versions go, and the picture only they showed.
    await storage.deleteCanvas(a.id);
    expect(await keys(versionsDb)).toEqual([]);
    expect(await storedPictures()).toEqual([]);
  });

  it("keeps the state before a restore and the pictures a version shows", async () => {
    const a = await storage.createCanvas("A");
    await storage.saveCanvas(a.id, [image], { zoom: { value: 2 } }, { pic: picture });
    const named = await saveVersion(a.id, "  with picture ");
    await storage.saveCanvas(a.id, [rect("b")], {});
    // The drawing let go of the picture, the version still shows it.
    expect(await storedPictures()).toEqual(["pic"]);
    expect((await loadVersion(a.id, named)).elements).toEqual([image]);

    await restoreVersion(a.id, named);
    expect((await storage.loadCanvas(a.id))?.elements).toEqual([image]);
    const list = await listVersions(a.id);
    expect(list[0]).toMatchObject({ reason: "restore", elementCount: 1, name: null });
    expect((await loadVersion(a.id, list[0].versionId)).elements).toEqual([rect("b")]);
    expect(list.find((v) => v.versionId === named)).toMatchObject({ reason: "manual", name: "with picture" });

    // Opened changed since the last version: one; unchanged: nothing new; an
    // import always keeps one to go back to.
    expect(await keepVersion(a.id, "opened")).toEqual(expect.any(Number));
    expect(await keepVersion(a.id, "opened")).toBeNull();
    expect(await keepVersion(a.id, "import")).toEqual(expect.any(Number));
    await expect(loadVersion(a.id, 1)).rejects.toThrow(`no version 1 of drawing ${a.id}`);

    // Deleted for good, the versions and their pictures go too.
    await storage.deleteCanvas(a.id);
    expect(await storedPictures()).toEqual([]);
    await expect(listVersions(a.id)).rejects.toThrow(`no drawing with id ${a.id}`);
  });
});
