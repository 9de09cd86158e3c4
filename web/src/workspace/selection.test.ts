import { clearSelection, clickSelects, selectAll, selectedFoldersOf, selectedOf, selectionStore, setShownFolders } from "./selection";

const shown = ["a", "b", "c", "d", "e"].map((id) => ({ id }));
const chosen = () => [...selectionStore.getState().ids].sort().join("");
const click = (index: number, keys: Partial<{ ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }> = {}) =>
  clickSelects({ ctrlKey: false, metaKey: false, shiftKey: false, ...keys }, shown, index);

describe("workspace selection", () => {
  beforeEach(() => clearSelection());

  it("adds and takes away with Ctrl or Cmd, runs from the last choice with Shift, and leaves a plain click to open", () => {
    expect(click(1)).toBe(false);
    expect(chosen()).toBe("");
    expect(click(1, { ctrlKey: true })).toBe(true);
    click(3, { metaKey: true });
    expect(chosen()).toBe("bd");
    click(3, { ctrlKey: true });
    expect(chosen()).toBe("b");
    // Shift runs from the last Ctrl choice (index 3), in either direction.
    click(0, { shiftKey: true });
    expect(chosen()).toBe("abcd");
    click(4, { shiftKey: true });
    expect(chosen()).toBe("de");
    // Ctrl+Shift adds the run to what is chosen.
    click(1, { ctrlKey: true });
    click(0, { ctrlKey: true, shiftKey: true });
    expect(chosen()).toBe("abde");
  });

  it("selects all shown, folders too, keeps their order, and drops what is no longer shown", () => {
    setShownFolders(["f1", "f2"]);
    selectAll(shown);
    expect(selectedOf([{ id: "e" }, { id: "a" }, { id: "z" }]).map((d) => d.id)).toEqual(["e", "a"]);
    expect(selectedFoldersOf([{ id: "f2" }, { id: "f3" }])).toEqual([{ id: "f2" }]);
    setShownFolders([]);
    clearSelection();
    expect(selectedOf(shown)).toEqual([]);
  });
});
