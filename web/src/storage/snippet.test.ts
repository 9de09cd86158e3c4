import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { searchSnippet } from "./snippet";

// The table the store's search is checked against too.
const { cases } = JSON.parse(readFileSync(resolve(__dirname, "../../../store/fixtures/rules/snippets.json"), "utf8")) as {
  cases: { text: string; typed: string; snippet: string }[];
};

describe("a search's snippet", () => {
  it.each(cases.map((c) => [c.text, c.typed, c.snippet]))("of %j for %j", (text, typed, snippet) => {
    expect(searchSnippet(text, typed)).toBe(snippet);
  });
});
