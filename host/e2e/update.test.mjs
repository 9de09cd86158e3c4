// A signed self-update of the desktop app from a local HTTPS server (with a
// certificate authority made for the test): a download signed by another key
// is refused and changes nothing; the properly signed one replaces the
// executable, and the restarted app is the new version. An app inside a
// Flatpak only names the release. The newer build is made without the
// updater, as distribution packages are.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, makeHome, root, until, waitFor } from "./harness.mjs";

const app = makeHome();
const work = join(app.home, "update");
const installed = join(app.home, "app", "skevo"); // the running copy, replaced by the update
const newer = join(root, "build", "newer", "skevo");
let server;
let driver;
let manifest;
let downloads = 0;

const sh = (command, args, options = {}) => execFileSync(command, args, { cwd: work, stdio: "pipe", ...options });
const b64 = (file) => readFileSync(join(work, file)).toString("base64");

function makeCertificates() {
  sh("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Skevo Test CA"]);
  sh("openssl", ["req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"]);
  writeFileSync(join(work, "ext.cnf"), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  sh("openssl", ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"]);
}

function signNewBuild(key, out) {
  sh("minisign", ["-G", "-W", "-p", `${key}.pub`, "-s", `${key}.key`]);
  sh("minisign", ["-S", "-s", `${key}.key`, "-m", "skevo-new", "-x", out, "-t", "skevo 0.7.0"]);
}

// Building the newer app takes a minute on a fresh checkout.
before(async () => {
  mkdirSync(work, { recursive: true });
  mkdirSync(join(app.home, "app"), { recursive: true });
  // The newer build: the same app, reporting 0.7.0, with no updater.
  execFileSync("cmake", ["-S", root, "-B", join(root, "build", "newer"), "-DSKEVO_VERSION=0.7.0", "-DSKEVO_TESTS=OFF", "-DSKEVO_BENCH=OFF", "-DSKEVO_UPDATER=OFF"], { stdio: "ignore" });
  execFileSync("cmake", ["--build", join(root, "build", "newer"), "-j2", "--target", "skevo"], { stdio: "ignore" });
  copyFileSync(join(root, "build", "skevo"), installed);
  execFileSync("chmod", ["755", installed]);
  copyFileSync(newer, join(work, "skevo-new"));
  makeCertificates();
  signNewBuild("release", "good.minisig");
  signNewBuild("stranger", "stranger.minisig");

  server = createServer({ key: readFileSync(join(work, "server.key")), cert: readFileSync(join(work, "server.pem")) }, (request, response) => {
    if (request.url === "/download/skevo") {
      downloads++;
      response.writeHead(200, { "Content-Type": "application/octet-stream" });
      response.end(readFileSync(join(work, "skevo-new")));
    } else if (request.url === "/linux-x86_64/0.6.9" || request.url === "/linux-aarch64/0.6.9") {
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify(manifest));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `https://127.0.0.1:${server.address().port}`;
  const offer = (signatureFile) => ({
    version: "0.7.0",
    notes: "Signed test release",
    pub_date: "2026-12-15T00:00:00Z",
    platforms: { "linux-x86_64": { url: `${base}/download/skevo`, signature: b64(signatureFile) }, "linux-aarch64": { url: `${base}/download/skevo`, signature: b64(signatureFile) } },
  });
  manifest = offer("stranger.minisig");
  app.offerGood = () => (manifest = offer("good.minisig"));

  app.env.SKEVO_UPDATE_ENDPOINT = `${base}/{{target}}-{{arch}}/{{current_version}}`;
  app.env.SKEVO_UPDATE_PUBLIC_KEY = b64("release.pub");
  app.env.SKEVO_UPDATE_CA_FILE = join(work, "ca.pem");
  await app.startXvfb(110 + (process.pid % 9));
  ({ driver } = await app.startApp(10444 + (process.pid % 1000), [], installed));
}, { timeout: 600_000 });

after(async () => {
  await driver?.quit().catch(() => {});
  app.stop();
  server?.closeAllConnections();
  await new Promise((r) => (server ? server.close(r) : r()));
}, { timeout: 60_000 });


const updateButton = () => driver.wait(until.elementLocated(By.xpath("//button[.//*[text()='Update now']]")), 20000);

// The dialog grows into place: a click while it still moves can land on the
// overlay behind it, which closes the dialog. Clicked once it stands still.
async function clickUpdateNow() {
  let last = "";
  const button = await waitFor(async () => {
    const element = await updateButton();
    const rect = JSON.stringify(await element.getRect());
    const still = rect === last;
    last = rect;
    return still && (await element.isEnabled()) ? element : null;
  });
  await button.click();
}

// Runs first: nothing may have been downloaded before it ends.
test("an app inside a Flatpak names the new release and leaves installing it to the package manager", { timeout: 180_000 }, async () => {
  const sandboxed = makeHome();
  for (const name of ["SKEVO_UPDATE_ENDPOINT", "SKEVO_UPDATE_PUBLIC_KEY", "SKEVO_UPDATE_CA_FILE"]) sandboxed.env[name] = app.env[name];
  sandboxed.env.FLATPAK_ID = "com.larkfen.skevo";
  try {
    await sandboxed.startXvfb(120 + (process.pid % 9));
    const { driver: inside } = await sandboxed.startApp(11444 + (process.pid % 1000));
    await inside.wait(until.elementLocated(By.xpath("//*[text()='Skevo 0.7.0 is available']")), 30000);
    // Shown once the dialog has grown into view.
    await inside.wait(until.elementTextMatches(await inside.findElement(By.css("[data-testid='update-reason']")), /runs inside a Flatpak/), 20000);
    assert.equal((await inside.findElements(By.xpath("//button[.//*[text()='Update now']]"))).length, 0);
    await inside.quit().catch(() => {});
  } finally {
    sandboxed.stop();
  }
  assert.equal(downloads, 0);
});

test("a download signed by another key is refused; the signed one is installed and the app restarts as 0.7.0", { timeout: 180_000 }, async () => {
  const original = readFileSync(installed);
  await driver.wait(until.elementLocated(By.xpath("//*[text()='Update to 0.7.0']")), 30000);
  await clickUpdateNow();
  // Downloaded, refused, and back to the offer (too quick to see "Installing…" for sure).
  await waitFor(() => downloads === 1);
  await waitFor(async () => (await updateButton()).isEnabled());
  assert.ok(readFileSync(installed).equals(original));
  assert.equal(app.pids().length, 1);

  app.offerGood();
  const [before] = app.pids();
  await clickUpdateNow();
  const restarted = await waitFor(() => {
    const pids = app.pids();
    return pids.length === 1 && pids[0] !== before ? pids[0] : null;
  }, 60000);
  assert.ok(readFileSync(installed).equals(readFileSync(newer)));
  assert.equal(execFileSync(installed, ["--version"], { encoding: "utf8" }).trim(), "skevo 0.7.0");
  // The updater is the only user of libcurl and opens it at its first
  // download: neither build links it, and the build without it never names it.
  for (const program of [join(root, "build", "skevo"), installed]) {
    assert.doesNotMatch(execFileSync("ldd", [program], { encoding: "utf8" }), /libcurl/);
  }
  assert.ok(readFileSync(join(root, "build", "skevo")).includes("libcurl.so.4"));
  assert.ok(!readFileSync(installed).includes("libcurl.so.4"));
  const log = join(app.env.XDG_STATE_HOME, "com.larkfen.skevo", "logs", "skevo.log");
  await waitFor(() => readFileSync(log, "utf8").includes("window opened: skevo 0.7.0"));
  assert.ok(restarted);
});
