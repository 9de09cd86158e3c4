// Starts the real desktop app under Xvfb through WebKitWebDriver, on a home
// directory of its own, for the end-to-end tests.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const require = createRequire(join(root, "web/package.json"));
export const { Builder, By, Key, until } = require("selenium-webdriver");
export { root };

// Polls `check` until it answers something true (which is answered), every
// 100 ms; a check that throws counts as not yet. Fails after `timeout` ms,
// by default a limit only a hung app reaches, even on a loaded machine.
export async function waitFor(check, timeout = 60000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting${last ? `: ${last.message ?? last}` : ""}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Runs an async function body in the page: `run(body, ...args)` answers
// what the body returns, or `{ error }` when it throws. `args` is the list
// of arguments inside the body.
export function pageRunner(driver) {
  return (body, ...args) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       (async (args) => { ${body} })(Array.from(arguments).slice(0, -1)).then(done, (e) => done({ error: String(e) }));`,
      ...args,
    );
}

const APP = process.env.SKEVO_APP ?? join(root, "build/skevo");
const CLI = process.env.SKEVO_CLI ?? join(root, "build/skevo-cli");

// Whether the driver answers on `port`: waited for as long as it runs (a
// loaded machine starts it slowly); false once it has ended (the port was
// taken, say).
async function driverAnswers(port, driver) {
  for (;;) {
    if (driver.exitCode !== null || driver.signalCode !== null) return false;
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return true;
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), "skevo-native-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_STATE_HOME: join(home, "state"),
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    NO_AT_BRIDGE: "1",
  };
  const children = [];
  return {
    home,
    env,
    dataDir: join(home, "data", "com.larkfen.skevo"),
    cli(command, args = "{}") {
      return JSON.parse(execFileSync(CLI, [command, args], { env, encoding: "utf8" }));
    },
    // Answers once the server takes connections (it writes its display
    // number to fd 3 then). -noreset: the server stays as it is when its last
    // client leaves, as when a restarting app ends before its successor has
    // connected.
    async startXvfb(number) {
      const display = `:${number}`;
      const xvfb = spawn("Xvfb", [display, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset", "-displayfd", "3"], {
        stdio: ["ignore", "ignore", "pipe", "pipe"],
      });
      children.push(xvfb);
      env.DISPLAY = display;
      let errors = "";
      xvfb.stderr.on("data", (d) => (errors += d));
      await new Promise((resolve, reject) => {
        xvfb.stdio[3].once("data", resolve);
        xvfb.once("exit", (code) => reject(new Error(`Xvfb ${display} ended (${code}): ${errors.trim()}`)));
      });
    },
    // The app's own output (warnings, log records) is collected in `output`.
    // Once in many runs the app was seen to end just after its window
    // opened, before the driver attached, and the session then never came:
    // an app that has run and is gone while the session is made is started
    // once more, on another port.
    // `browserName` is the name the program gives itself to the driver.
    async startApp(port, args = [], binary = APP, attempt = 1, browserName = "skevo") {
      let webdriver;
      let output;
      // A port another program holds ends the driver at once: the next is tried.
      for (let tries = 0; ; tries++) {
        webdriver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
        const text = { text: "", stdout: "" };
        webdriver.stdout.on("data", (d) => {
          text.text += d;
          text.stdout += d;
        });
        webdriver.stderr.on("data", (d) => (text.text += d));
        children.push(webdriver);
        output = text;
        if (await driverAnswers(port, webdriver)) break;
        if (tries === 4) throw new Error(`WebKitWebDriver did not start on ${port}:\n${output.text}`);
        port += 1000;
      }
      const session = new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({ browserName, "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } })
        .build();
      let attached = false;
      const gone = (async () => {
        let seen = false;
        while (!attached) {
          const running = this.pids().length > 0;
          if (seen && !running) return "gone";
          seen ||= running;
          await new Promise((r) => setTimeout(r, 100));
        }
        return null;
      })();
      const first = await Promise.race([session, gone]);
      attached = true;
      if (first !== "gone") return { driver: await session, output };
      session.catch(() => {});
      webdriver.kill();
      if (attempt > 1) throw new Error(`the app ended before WebDriver attached, twice:\n${output.text}`);
      console.error(`the app ended before WebDriver attached; starting it again:\n${output.text}`);
      return this.startApp(port + 500, args, binary, attempt + 1, browserName);
    },
    // Running app processes of this home (restarted ones too).
    pids() {
      const pids = [];
      for (const entry of readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        try {
          const program = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[0];
          const environ = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
          if (program.endsWith("/skevo") && environ.includes(`HOME=${home}`)) pids.push(Number(entry));
        } catch {
          // gone meanwhile, or not ours to read
        }
      }
      return pids;
    },
    stop() {
      for (const pid of this.pids()) process.kill(pid);
      for (const child of children) child.kill();
      // The web view's helper processes may still be writing their cache.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch (error) {
        console.error(`could not remove ${home}: ${error.message}`);
      }
    },
  };
}

export { mkdirSync, writeFileSync };
