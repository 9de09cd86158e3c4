import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { drawingWords } from "./browserDrawings";

// The table the store's index is checked against too.
const { cases } = JSON.parse(readFileSync(resolve(__dirname, "../../../../store/fixtures/rules/words.json"), "utf8")) as {
  cases: { elements: unknown[]; words: string }[];
};

describe("a drawing's words", () => {
  it.each(cases.map((c) => [JSON.stringify(c.elements), c.elements, c.words]))("of %s", (_name, elements, words) => {
    expect(drawingWords(elements as unknown[])).toBe(words);
  });
});
