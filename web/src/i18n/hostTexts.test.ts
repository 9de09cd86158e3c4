import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import i18next from "i18next";
import { afterEach, describe, expect, it } from "vitest";
import { ENGLISH, loadCatalogue } from "./catalogue";
import { KNOWN_TEXTS, reasonText } from "./hostTexts";

const ROOT = join(__dirname, "../../..");
function sources(dir: string): string {
  return readdirSync(dir)
    .map((name) => {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) return name === "node_modules" || name === "catalogue" ? "" : sources(path);
      return /\.(cpp|hpp|ts|tsx)$/.test(name) && !/test/.test(name) && name !== "hostTexts.ts" ? readFileSync(path, "utf8") : "";
    })
    .join("\n");
}

describe("the host's texts known by form", () => {
  afterEach(() => i18next.changeLanguage("en"));

  it("match texts the host, the store or the page still make, and each has its message", () => {
    const code = [sources(join(ROOT, "host")), sources(join(ROOT, "store")), sources(join(ROOT, "web/src"))].join("\n");
    const english = ENGLISH as { hostTexts: Record<string, string> };
    for (const known of KNOWN_TEXTS) {
      const match = known.form.exec(known.sample);
      expect(match, known.key).not.toBeNull();
      expect(english.hostTexts[known.key], known.key).toBeTruthy();
      if (known.from === "sqlite") continue;
      // Each fixed part of the text is written somewhere in the code (its
      // variable parts are not).
      let fixed = known.sample;
      for (const value of match!.slice(1)) fixed = fixed.replace(value, "\u0000");
      for (const part of fixed.split("\u0000").map((p) => p.replace(/^[\s:]+|[\s.:]+$/g, "")).filter((p) => p.length >= 4)) {
        const written = [part, JSON.stringify(part).slice(1, -1), part.replace(/"/g, '\\"')].some((form) => code.includes(form));
        expect(written, `${known.key}: "${part}"`).toBe(true);
      }
    }
  });

  it("show in the chosen language with the names and numbers they carry, and anything else as it came", async () => {
    expect(reasonText("no drawing with id abc")).toBe("no drawing with id abc");
    await loadCatalogue("de");
    await i18next.changeLanguage("de");
    expect(reasonText("no drawing with id abc")).toContain("abc");
    expect(reasonText("no drawing with id abc")).not.toContain("no drawing");
    expect(reasonText("larger than 50 MB")).toContain("50");
    expect(reasonText("database or disk is full")).not.toBe("database or disk is full");
    expect(reasonText("something no one knows")).toBe("something no one knows");
  });
});
