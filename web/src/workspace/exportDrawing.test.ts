import { describe, expect, it } from "vitest";
import { sceneFileName } from "./exportDrawing";

describe("sceneFileName", () => {
  it.each([
    ["Garden plan", "Garden plan.excalidraw"],
    ["a/b\\c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j.excalidraw"],
    ["  ..hidden.  ", "hidden.excalidraw"],
    ["tab\there\nnewline", "tab-here-newline.excalidraw"],
    ["", "untitled.excalidraw"],
    ["///", "-.excalidraw"],
    ["x".repeat(300), `${"x".repeat(120)}.excalidraw`],
  ])("%j → %j", (title, name) => expect(sceneFileName(title)).toBe(name));
});
