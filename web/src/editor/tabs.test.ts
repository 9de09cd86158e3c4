import { beforeEach, describe, expect, it } from "vitest";
import { addTab, closeTab, neighbourTab, numberedTab, showInTab, tabsStore } from "./tabs";

const ids = () => tabsStore.getState().tabs.map((t) => t.id);

describe("tabs", () => {
  beforeEach(() => tabsStore.setState({ tabs: [], active: null }));

  it("shows a drawing in the shown tab, adds new tabs beside it, and keeps the list", () => {
    showInTab("a", "A");
    addTab("b");
    addTab("c");
    expect(ids()).toEqual(["a", "c", "b"]);
    showInTab("c");
    showInTab("d", "D"); // replaces c, the tab shown
    expect(ids()).toEqual(["a", "d", "b"]);
    expect(tabsStore.getState().active).toBe("d");
    showInTab("a", "A renamed");
    expect(tabsStore.getState().tabs[0]).toEqual({ id: "a", title: "A renamed" });
    expect(JSON.parse(localStorage.getItem("skevo-tabs")!)).toEqual(tabsStore.getState());
    closeTab("a");
    closeTab("d");
    closeTab("b");
    showInTab("e"); // no tab left: a tab of its own
    expect(ids()).toEqual(["e"]);
  });

  it("moves between tabs going round, by number, and closes to the neighbour", () => {
    for (const id of ["a", "b", "c"]) addTab(id);
    showInTab("c");
    expect(neighbourTab(1)).toBe("a");
    expect(neighbourTab(-1)).toBe("b");
    expect(numberedTab(2)).toBe("b");
    expect(numberedTab(9)).toBe("c");
    expect(numberedTab(5)).toBeNull();
    expect(closeTab("c")).toBe("b"); // the last one's neighbour is on its left
    showInTab("a");
    expect(closeTab("a")).toBe("b");
    expect(closeTab("x")).toBeNull();
    expect(closeTab("b")).toBeNull();
    expect(tabsStore.getState()).toEqual({ tabs: [], active: null });
  });
});
