// The reference page of the benchmarks: the editor package alone, its scene
// kept in local storage 300 ms after the last change (in one IndexedDB
// record when local storage refuses it as too large).
import { createElement } from "react";
import { set } from "idb-keyval";
import { createRoot } from "react-dom/client";
import { Excalidraw } from "@excalidraw/excalidraw";
import "@excalidraw/excalidraw/index.css";

const KEY = "bare-scene";
const stored = JSON.parse(localStorage.getItem(KEY) ?? "null");
let timer = 0;
let last = versionSum(stored?.elements ?? []);

function versionSum(elements) {
  let sum = 0;
  for (const element of elements) sum += element.version;
  return sum;
}

function onChange(elements) {
  // The first change the editor tells of holds the stored scene: the page
  // has shown it (marked as the app marks it).
  if (elements.length > 0 && performance.getEntriesByName("drawing-shown").length === 0) performance.mark("drawing-shown");
  // Only counted changes are written, as any persistence layer would.
  const sum = versionSum(elements);
  if (sum === last) return;
  last = sum;
  clearTimeout(timer);
  timer = setTimeout(async () => {
    const start = performance.now();
    const text = JSON.stringify({ elements });
    try {
      localStorage.setItem(KEY, text);
    } catch {
      await set(KEY, text);
    }
    window.__writes?.push({ start, end: performance.now() });
  }, 300);
}

createRoot(document.getElementById("root")).render(
  createElement(Excalidraw, { initialData: { elements: stored?.elements ?? [], appState: {} }, onChange }),
);
