// The change test on a 10,000-element scene: one editor notification when
// nothing changed, and when one element moved. `npx vitest bench --run`.
import { bench, describe } from "vitest";
import { editorStore, handleExcalidrawChange, replaceContent } from "./EditorStore";

const elements = Array.from({ length: 10000 }, (_, i) => ({ id: `e${i}`, version: 1, type: "rectangle", x: i, y: i }));
const appState = { gridSize: null, zenModeEnabled: false, gridModeEnabled: false, viewModeEnabled: false, zoom: { value: 1 } };
replaceContent(elements, {});
handleExcalidrawChange(elements, appState);

describe("change test, 10,000 elements", () => {
  bench("nothing changed", () => {
    handleExcalidrawChange(elements, appState);
  });

  let version = 1;
  bench("one element moved", () => {
    const moved = elements.slice();
    moved[5000] = { ...moved[5000], version: ++version };
    handleExcalidrawChange(moved, appState);
    editorStore.setState({ saveStatus: "saved" });
  });
});
