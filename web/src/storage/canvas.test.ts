import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { noDrawing } from "./canvas";

// The store answers these texts too (store/fixtures/rules/errors.json).
const { cases } = JSON.parse(readFileSync(resolve(__dirname, "../../../store/fixtures/rules/errors.json"), "utf8")) as {
  cases: { error: string; id: string; text: string }[];
};

it("answers the store's error texts", () => {
  const texts: Record<string, (id: string) => string> = { no_drawing: noDrawing };
  for (const c of cases) expect(texts[c.error](c.id)).toBe(c.text);
});
