import { describe, expect, it } from "vitest";
import { snippetParts } from "./Snippet";

describe("a snippet's parts", () => {
  it.each([
    ["a match at the start", "\u0002kumquat\u0003 crate", [["kumquat", true], [" crate", false]]],
    ["short context before it is kept whole", "the \u0002kumquat\u0003", [["the ", false], ["kumquat", true]]],
    [
      "long context is cut to a few words before the match",
      "every weekend from spring to the end of autumn and \u0002database\u0003 notes",
      [["…the end of autumn and ", false], ["database", true], [" notes", false]],
    ],
  ])("%s", (_name, text, parts) => {
    expect(snippetParts(text).map((p) => [p.text, p.match])).toEqual(parts);
  });
});
