// Starts the production build on 127.0.0.1 and Debian's Chromium for the
// browser-mode end-to-end tests. Every request to another host is recorded.
import { chromium } from "playwright-core";
import { serve } from "../scripts/serve.mjs";

export const CHROMIUM = process.env.SKEVO_CHROMIUM ?? "/usr/bin/chromium";

export async function startApp() {
  const server = await serve(0);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync",
    ],
  });
  const foreign = [];
  async function newPage(options = {}) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...options });
    context.on("request", (request) => {
      if (!request.url().startsWith(origin) && !request.url().startsWith("data:") && !request.url().startsWith("blob:")) {
        foreign.push(request.url());
      }
    });
    const page = await context.newPage();
    page.on("pageerror", (error) => console.error("page error:", error));
    return page;
  }
  return {
    origin,
    newPage,
    foreign,
    async close() {
      await browser.close();
      await new Promise((r) => server.close(r));
    },
  };
}

// Makes a drawing with the "New drawing" button, names it in the editor's
// header and waits until the name is stored. The page is left in the editor.
export async function newDrawing(page, name) {
  await page.getByRole("button", { name: "New drawing", exact: true }).first().click();
  await page.waitForURL(/\/canvas\/c_/);
  await page.getByRole("button", { name: /^Untitled/ }).click();
  await page.getByLabel("Drawing title").fill(name);
  await page.getByLabel("Drawing title").press("Enter");
  await page.getByRole("button", { name, exact: true }).first().waitFor();
  return new URL(page.url()).pathname.split("/").pop();
}
