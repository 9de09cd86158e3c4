import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { thinned } from "./browserVersions";

// The table the store's thinning is checked against too.
const { now, cases } = JSON.parse(readFileSync(resolve(__dirname, "../../../../store/fixtures/rules/thinning.json"), "utf8")) as {
  now: number;
  cases: { versions: { label: string; age: number; name?: string }[]; kept: string[] }[];
};

describe("thinning versions with age", () => {
  it.each(cases.map((c) => [c.versions.map((v) => v.label).join(", "), c]))("of %s", (_name, c) => {
    const versions = c.versions.map((v) => ({ label: v.label, createdMs: now - v.age * 60_000, name: v.name ?? null }));
    expect(thinned(versions, now).map((v) => v.label).sort()).toEqual([...c.kept].sort());
  });
});
