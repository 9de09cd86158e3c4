import { describe, expect, it } from "vitest";
import { matchLanguage, resolveLanguage, SYSTEM } from "./LanguageStore";

describe("resolveLanguage", () => {
  it.each([
    // choice, system locales, shown
    [SYSTEM, ["de-DE", "en-US"], "de-DE"],
    [SYSTEM, ["de-AT"], "de-DE"],
    [SYSTEM, ["pt"], "pt-PT"],
    [SYSTEM, ["pt-BR"], "pt-BR"],
    [SYSTEM, ["zh-TW"], "zh-TW"],
    [SYSTEM, ["xx-YY", "fr-CA"], "fr-FR"],
    [SYSTEM, ["xx"], "en"],
    [SYSTEM, [], "en"],
    ["ar-SA", ["de-DE"], "ar-SA"],
    ["no-such", ["de-DE"], "en"],
  ])("%s with %j shows %s", (choice, locales, shown) => {
    expect(resolveLanguage(choice, locales).code).toBe(shown);
  });

  it("marks the right-to-left languages", () => {
    expect(["ar", "fa", "he", "de"].map((l) => !!matchLanguage(l)?.rtl)).toEqual([true, true, true, false]);
  });
});
