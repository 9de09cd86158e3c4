import type { Canvas } from "../storage/storage";
import { scopedDrawings } from "./WorkspacePage";

const d = (id: string, folderId?: string): Canvas => ({ id, title: id, createdAt: "", updatedAt: "", elements: [], appState: {}, folderId });
const all = [d("top"), d("work", "f_work"), d("deep", "f_deep"), d("lost", "f_gone")];
const listed = new Set(["f_work", "f_deep"]);
const inside = (id: string) => id === "f_work" || id === "f_deep"; // f_deep lies in f_work
const ids = (list: Canvas[]) => list.map((c) => c.id);

describe("the drawings the workspace lists", () => {
  it.each([
    ["the top, with drawings whose folder is not listed", null, false, false, ["top", "lost"]],
    ["a folder, its own drawings only", "f_work", false, false, ["work"]],
    ["a search, everywhere", "f_work", true, false, ["top", "work", "deep", "lost"]],
    ["a search in a folder and those inside it", "f_work", true, true, ["work", "deep"]],
    ["a search asked to stay at the top looks everywhere", null, true, true, ["top", "work", "deep", "lost"]],
  ] as const)("%s", (_name, folderId, searching, here, expected) => {
    expect(ids(scopedDrawings(all, folderId, searching, here, inside, listed))).toEqual(expected);
  });

  it("trusts each drawing's folder until the folders are read", () => {
    expect(ids(scopedDrawings(all, null, false, false, inside, null))).toEqual(["top"]);
  });
});
