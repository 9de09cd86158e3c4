// Browser mode's folders keep the host's rules (host/folder_commands_test.cpp).
import { browserStorage as store } from "./browserStorage";
import { FOLDER_LOOP, FOLDER_NAME_NEEDED, noFolder } from "../folderTypes";
import { noDrawing } from "../canvas";

const tree = async () =>
  (await store.listFolders()).map((f) => `${f.name}:${f.parentId ? "in" : "-"}:${f.drawingCount}`).join(" ");
const where = async (id: string) => (await store.loadCanvas(id))?.folderId ?? null;

describe("browser folders", () => {
  it("nest, count their drawings and refuse loops, unknown folders and empty names, changing nothing then", async () => {
    const work = await store.createFolder("  Work ", null);
    const client = await store.createFolder("Client", work.id);
    const deep = await store.createFolder("Deep", client.id);
    const a = await store.createCanvas("A", client.id);
    const b = await store.createCanvas("B");
    expect(await store.moveCanvases([b.id], deep.id)).toBe(1);
    expect(await tree()).toBe("Client:in:1 Deep:in:1 Work:-:0");

    await expect(store.moveFolder(work.id, deep.id)).rejects.toThrow(FOLDER_LOOP);
    await expect(store.moveFolder(work.id, work.id)).rejects.toThrow(FOLDER_LOOP);
    await expect(store.createFolder(" ", null)).rejects.toThrow(FOLDER_NAME_NEEDED);
    await expect(store.createFolder("x", "f_gone")).rejects.toThrow(noFolder("f_gone"));
    await expect(store.createCanvas("x", "f_gone")).rejects.toThrow(noFolder("f_gone"));
    await expect(store.moveCanvases([a.id, "c_gone"], null)).rejects.toThrow(noDrawing("c_gone"));
    expect(await where(a.id)).toBe(client.id);
    expect(await tree()).toBe("Client:in:1 Deep:in:1 Work:-:0");

    await store.moveFolder(deep.id, null);
    await store.renameFolder(deep.id, "Shallow");
    expect(await tree()).toBe("Client:in:1 Shallow:-:1 Work:-:0");
  });

  it("go to the trash with everything in them and come back together", async () => {
    const work = await store.createFolder("Work", null);
    const client = await store.createFolder("Client", work.id);
    const a = await store.createCanvas("A", work.id);
    const b = await store.createCanvas("B", client.id);
    const c = await store.createCanvas("C", client.id);
    const loose = await store.createCanvas("Loose");
    await store.trashCanvas(c.id); // before the folder: it stays in the trash

    await store.trashFolder(work.id);
    expect(await tree()).toBe("");
    expect((await store.listCanvasSummaries()).map((s) => s.title)).toEqual([loose.title]);
    const trashed = await store.listTrashedFolders();
    expect(trashed.map((f) => [f.name, f.drawingCount])).toEqual([["Work", 2]]);

    await store.restoreFolder(work.id);
    expect(await tree()).toBe("Client:in:1 Work:-:1");
    expect((await store.listTrashedCanvases()).map((s) => s.title)).toEqual(["C"]);

    // Restored alone while its folder is in the trash: at the top.
    await store.trashFolder(client.id);
    await store.restoreCanvas(b.id);
    expect(await where(b.id)).toBeNull();
    // A folder whose parent is in the trash comes back at the top.
    await store.trashFolder(work.id);
    await store.restoreFolder(client.id);
    expect(await tree()).toBe("Client:-:0");
    expect(await where(a.id)).toBe(work.id);

    await store.emptyTrash();
    expect(await store.listTrashedFolders()).toEqual([]);
    expect(await tree()).toBe("Client:-:0");
  });
});
