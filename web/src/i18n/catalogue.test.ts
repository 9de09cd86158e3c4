import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import i18next from "i18next";
import { describe, expect, it } from "vitest";
import { CATALOGUE_CODES, catalogueFor, languageShown, loadCatalogue, t } from "./catalogue";
import { setLanguageChoice, SYSTEM } from "./LanguageStore";

type Tree = { [key: string]: string | Tree };
const flatten = (tree: Tree, prefix = ""): Record<string, string> =>
  Object.fromEntries(
    Object.entries(tree).flatMap(([key, value]) =>
      typeof value === "string" ? [[`${prefix}${key}`, value]] : Object.entries(flatten(value, `${prefix}${key}.`)),
    ),
  );

const CATALOGUES: Record<string, Tree> = Object.fromEntries(
  readdirSync(join(__dirname, "catalogue")).map((name) => [name.replace(/\.json$/, ""), JSON.parse(readFileSync(join(__dirname, "catalogue", name), "utf8"))]),
);

const PLURAL = /_(zero|one|two|few|many|other)$/;
const english = flatten(CATALOGUES.en as Tree);

describe("the message catalogue", () => {
  it.each(Object.keys(CATALOGUES))("%s has every key of the English one, with its own plural forms, and no other", (lang) => {
    const keys = flatten(CATALOGUES[lang] as Tree);
    const categories = new Intl.PluralRules(lang).resolvedOptions().pluralCategories;
    const wanted = new Set<string>();
    for (const key of Object.keys(english)) {
      if (PLURAL.test(key)) for (const category of categories) wanted.add(key.replace(PLURAL, `_${category}`));
      else wanted.add(key);
    }
    expect(Object.keys(keys).filter((key) => !wanted.has(key))).toEqual([]);
    expect([...wanted].filter((key) => !(key in keys))).toEqual([]);
    for (const [key, text] of Object.entries(keys)) {
      // The same placeholders as the English text; a plural form may say
      // its number in words ("two", "none").
      const base = english[key] ?? english[key.replace(PLURAL, "_other")];
      const placeholders = (value: string) => value.match(/{{\w+}}/g)?.sort() ?? [];
      if (PLURAL.test(key)) expect(placeholders(base), `${lang} ${key}`).toEqual(expect.arrayContaining(placeholders(text)));
      else expect(placeholders(text), `${lang} ${key}`).toEqual(placeholders(base));
    }
  });

  it("has every key the code asks for", () => {
    const used = new Set<string>();
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path);
        else if (/\.tsx?$/.test(name) && !name.includes(".test.")) {
          for (const match of readFileSync(path, "utf8").matchAll(/\bt\(\s*"([\w.]+)"/g)) used.add(match[1]);
        }
      }
    };
    walk(join(__dirname, ".."));
    expect(used.size).toBeGreaterThan(20);
    const known = (key: string) => key in english || `${key}_other` in english;
    expect([...used].filter((key) => !known(key))).toEqual([]);
  });

  it("fills in a text's values once for each language and locale, as i18next does", async () => {
    const count = { count: 12345 };
    const english = t("folderFiles.drawings", count);
    expect(english).toBe(i18next.t("folderFiles.drawings", count));
    expect(t("folderFiles.drawings", { count: 12345 })).toBe(english);
    // English texts with Portugal's numbers, then German ones.
    setLanguageChoice("pt-PT");
    await languageShown();
    const portugal = t("folderFiles.drawings", count);
    expect(portugal).toBe(i18next.t("folderFiles.drawings", count));
    expect(portugal).not.toBe(english);
    setLanguageChoice("de-DE");
    await languageShown();
    expect(t("folderFiles.drawings", count)).toBe("12.345 Zeichnungen");
    setLanguageChoice(SYSTEM);
    await languageShown();
    expect(t("folderFiles.drawings", count)).toBe(english);
  });

  it("shows English for a key a language lacks, never the key, and picks each language's catalogue", async () => {
    expect([...CATALOGUE_CODES].sort()).toEqual(Object.keys(CATALOGUES).sort());
    i18next.addResource("en", "translation", "only.english", "Only in English");
    // Each language's texts are read when it is first chosen.
    await loadCatalogue("de");
    await i18next.changeLanguage("de");
    expect(i18next.t("only.english")).toBe("Only in English");
    expect(i18next.t("sidebar.drawings")).toBe("Zeichnungen");
    expect(i18next.t("selection.count", { count: 3 })).toBe("3 ausgewählt");
    // Numbers take the chosen language's form.
    setLanguageChoice("de-DE");
    await languageShown();
    expect(i18next.t("folderFiles.drawings", { count: 12345 })).toBe("12.345 Zeichnungen");
    setLanguageChoice(SYSTEM);
    await languageShown();
    await loadCatalogue("ru");
    await i18next.changeLanguage("ru");
    expect(i18next.t("selection.count", { count: 5 })).toBe("Выбрано 5");
    await i18next.changeLanguage("en");
    expect([catalogueFor("de-DE"), catalogueFor("pt-BR"), catalogueFor("pt-PT"), catalogueFor("ar-SA"), catalogueFor("ko-KR")]).toEqual([
      "de", "pt-BR", "en", "ar", "en",
    ]);
  });
});
