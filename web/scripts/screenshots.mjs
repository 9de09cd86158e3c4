// The README's screenshots: the workspace, the editor, the history and the
// settings, in light and dark, taken from the production build in Chromium
// with a few drawings made here. Run after `npm run build`:
//
//   node scripts/screenshots.mjs [output directory, default ../docs/screenshots]
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { startApp } from "../e2e/browser.mjs";

const out = resolve(process.argv[2] ?? new URL("../../docs/screenshots", import.meta.url).pathname);
mkdirSync(out, { recursive: true });

let seed = 1;
const base = () => ({
  angle: 0, strokeColor: "#1e1e1e", backgroundColor: "transparent", fillStyle: "solid", strokeWidth: 2,
  strokeStyle: "solid", roughness: 1, opacity: 100, groupIds: [], frameId: null, roundness: { type: 3 },
  seed: seed++, version: 1, versionNonce: seed, isDeleted: false, boundElements: null, updated: 1, link: null, locked: false,
});
const box = (id, x, y, w, h, color) => ({ ...base(), id, type: "rectangle", x, y, width: w, height: h, backgroundColor: color });
const text = (id, x, y, words, size = 20) => ({
  ...base(), id, type: "text", x, y, width: words.length * size * 0.55, height: size * 1.25, text: words, originalText: words,
  fontSize: size, fontFamily: 5, textAlign: "left", verticalAlign: "top", containerId: null, autoResize: true, lineHeight: 1.25,
  roundness: null,
});
const arrow = (id, x, y, dx, dy) => ({
  ...base(), id, type: "arrow", x, y, width: Math.abs(dx), height: Math.abs(dy), points: [[0, 0], [dx, dy]],
  startBinding: null, endBinding: null, startArrowhead: null, endArrowhead: "arrow", roundness: { type: 2 }, elbowed: false,
});

// A flow of labelled boxes joined by arrows.
function flow(title, steps, colors) {
  const elements = [text(`${title}-t`, 0, -80, title, 32)];
  steps.forEach((step, i) => {
    const x = i * 260;
    elements.push(box(`${title}-b${i}`, x, 0, 200, 100, colors[i % colors.length]), text(`${title}-l${i}`, x + 20, 38, step));
    if (i > 0) elements.push(arrow(`${title}-a${i}`, x - 55, 50, 50, 0));
  });
  return { type: "excalidraw", version: 2, elements, appState: { viewBackgroundColor: "#ffffff" } };
}

const drawings = [
  ["Release plan", flow("Release plan", ["Draft", "Review", "Ship"], ["#a5d8ff", "#ffec99", "#b2f2bb"])],
  ["Kitchen layout", flow("Kitchen layout", ["Sink", "Stove", "Fridge", "Table"], ["#ffc9c9", "#eebefa"])],
  ["Onboarding", flow("Onboarding", ["Sign up", "First drawing"], ["#d0bfff", "#99e9f2"])],
  ["Network map", flow("Network map", ["Laptop", "Router", "Server"], ["#b2f2bb", "#a5d8ff"])],
];

const app = await startApp();
try {
  // One page (its storage holds the drawings); the scheme follows the system's.
  const page = await app.newPage({ colorScheme: "light", viewport: { width: 1280, height: 800 } });
  await page.goto(`${app.origin}/`);
  await page.getByRole("heading", { name: "Drawings", exact: true }).waitFor();
  for (const [name, scene] of drawings) {
    const buffer = Buffer.from(JSON.stringify(scene));
    await page.getByTestId("import-files").setInputFiles({ name: `${name}.excalidraw`, mimeType: "application/json", buffer });
    await page.waitForURL(/\/canvas\//);
    await page.locator("canvas.interactive").waitFor();
    await page.goto(`${app.origin}/`);
  }
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.goto(`${app.origin}/`);
    const cards = page.getByTestId("drawing-card");
    // Every card with its preview (they are made a moment after an import).
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="drawing-card"] img').length === n, drawings.length, { timeout: 120000 });
    await page.mouse.move(0, 799);
    await page.screenshot({ path: `${out}/workspace-${scheme}.png` });

    await cards.filter({ hasText: "Release plan" }).click();
    await page.locator("canvas.interactive").waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="save-status"]')?.textContent === "Saved");
    await page.screenshot({ path: `${out}/editor-${scheme}.png` });

    await page.getByRole("button", { name: "History" }).click();
    const history = page.getByRole("dialog", { name: "History" });
    if (scheme === "light") {
      await history.getByLabel("Version name (optional)").fill("Before the review");
      await history.getByRole("button", { name: "Save version" }).click();
    }
    await history.getByTestId("version").filter({ hasText: "Before the review" }).waitFor();
    await page.waitForFunction(() => {
      const versions = [...document.querySelectorAll('[data-testid="version"]')];
      return versions.length > 0 && versions.every((v) => v.querySelector("img"));
    });
    await page.screenshot({ path: `${out}/history-${scheme}.png` });
    await page.keyboard.press("Escape");
    await history.waitFor({ state: "hidden" });

    await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: "Settings" }).click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("tab", { name: "Appearance" }).click();
    await settings.getByText("Theme", { exact: true }).waitFor();
    await page.screenshot({ path: `${out}/settings-${scheme}.png` });
    await page.keyboard.press("Escape");
  }
  console.log(`screenshots in ${out}`);
} finally {
  await app.close();
}
