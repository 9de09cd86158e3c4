import { describe, expect, it } from "vitest";
import { folderPath, withListedParents, type Folder } from "./FoldersStore";

const folder = (id: string, parentId: string | null): Folder => ({
  id,
  name: id,
  parentId,
  createdAt: "",
  updatedAt: "",
  drawingCount: 0,
});

describe("withListedParents", () => {
  it("puts a folder whose parent is not listed at the top and leaves the rest", () => {
    const folders = withListedParents([folder("a", null), folder("b", "a"), folder("c", "gone"), folder("d", "c")]);
    expect(folders.map((f) => [f.id, f.parentId])).toEqual([
      ["a", null],
      ["b", "a"],
      ["c", null],
      ["d", "c"],
    ]);
    expect(folderPath(folders, "d").map((f) => f.id)).toEqual(["c", "d"]);
  });
});
