import { describe, expect, it } from "vitest";
import { isValidDrawingFile, parseDrawingFile, sceneFileName, takeViewFields } from "./drawingFile";
import { titleFromFileName } from "./importDrawing";

describe("parseDrawingFile", () => {
  it.each([
    ["not JSON", "{oops", false],
    ["a list", "[1,2]", false],
    ["a number", "42", false],
    ["null", "null", false],
    ["elements an object", '{"elements":{}}', false],
    ["no elements", '{"type":"excalidraw"}', false],
    ["another type with a list", '{"type":"other","elements":[]}', true],
    ["a scene", '{"type":"excalidraw","version":2,"elements":[{"id":"a"}],"appState":{}}', true],
  ])("%s", (_name, text, valid) => {
    expect(isValidDrawingFile(parseDrawingFile(text))).toBe(valid);
  });

  it("takes only the five view fields the file has", () => {
    expect(takeViewFields({ viewBackgroundColor: "#000", gridSize: null, zoom: { value: 3 }, theme: "dark" })).toEqual({
      viewBackgroundColor: "#000",
      gridSize: null,
    });
    expect(takeViewFields([1])).toEqual({});
    expect(takeViewFields(undefined)).toEqual({});
  });

  it("titles an import after its file name without the extension", () => {
    expect(titleFromFileName("Plan.json")).toBe("Plan");
    expect(titleFromFileName("a.b.skevo")).toBe("a.b");
    expect(titleFromFileName(".hidden")).toBe(".hidden");
  });
});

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
