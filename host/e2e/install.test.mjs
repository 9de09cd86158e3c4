// What `cmake --install` and the .deb put in place, checked with the
// desktop's own tools: the desktop entry and the AppStream description
// validate and carry their translations, a scene file gets Skevo's file
// type and Skevo as its handler, and the package's program runs from a
// scratch root.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { root } from "./harness.mjs";

const BUILD = join(root, "build");
const scratch = mkdtempSync(join(tmpdir(), "skevo-install-"));
const prefix = join(scratch, "prefix");
after(() => rmSync(scratch, { recursive: true, force: true }));

const run = (command, args, options = {}) => spawnSync(command, args, { encoding: "utf8", ...options });

test("cmake --install puts in place the programs, a valid desktop entry and description, the file types and the icons", () => {
  execFileSync("cmake", ["--install", BUILD, "--prefix", prefix], { stdio: "ignore" });
  const share = join(prefix, "share");
  for (const program of ["skevo", "skevo-cli"]) assert.ok(existsSync(join(prefix, "bin", program)), program);
  for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) {
    assert.ok(existsSync(join(share, "icons/hicolor", `${size}x${size}`, "apps/com.larkfen.skevo.png")), `${size}px icon`);
  }
  assert.ok(existsSync(join(share, "icons/hicolor/scalable/apps/com.larkfen.skevo.svg")));

  const entry = join(share, "applications/com.larkfen.skevo.desktop");
  const validated = run("desktop-file-validate", [entry]);
  assert.equal(validated.status, 0, validated.stdout + validated.stderr);
  assert.equal(validated.stdout + validated.stderr, "");
  const metainfo = run("appstreamcli", ["validate", "--no-net", join(share, "metainfo/com.larkfen.skevo.metainfo.xml")]);
  assert.equal(metainfo.status, 0, metainfo.stdout + metainfo.stderr);
  // Both speak the languages the app has its own words in.
  const entryText = readFileSync(entry, "utf8");
  const metainfoText = readFileSync(join(share, "metainfo/com.larkfen.skevo.metainfo.xml"), "utf8");
  for (const lang of ["de", "fr", "es", "pt_BR", "zh_CN", "ja", "ru", "ar"]) {
    for (const key of ["GenericName", "Comment", "Keywords"]) assert.match(entryText, new RegExp(`^${key}\\[${lang}\\]=.+$`, "m"), `${key}[${lang}]`);
    assert.match(metainfoText, new RegExp(`<summary xml:lang="${lang}">`), `summary ${lang}`);
    assert.equal(metainfoText.match(new RegExp(`<p xml:lang="${lang}">`, "g"))?.length, 2, `description ${lang}`);
  }

  // The desktop's type database and handler list, built from the prefix alone.
  execFileSync("update-mime-database", [join(share, "mime")]);
  execFileSync("update-desktop-database", [join(share, "applications")]);
  const home = join(scratch, "home");
  mkdirSync(home);
  const env = {
    ...process.env, XDG_DATA_DIRS: `${share}:/usr/share`, XDG_DATA_HOME: home, XDG_CONFIG_HOME: home,
    XDG_CURRENT_DESKTOP: "GNOME",
  };
  const files = {
    "plan.excalidraw": ['{"type":"excalidraw","version":2,"elements":[]}', "application/vnd.excalidraw+json"],
    "shapes.excalidrawlib": ['{"type":"excalidrawlib","version":2,"libraryItems":[]}', "application/vnd.excalidrawlib+json"],
  };
  for (const [name, [content, type]] of Object.entries(files)) {
    writeFileSync(join(scratch, name), content);
    assert.equal(execFileSync("xdg-mime", ["query", "filetype", join(scratch, name)], { env, encoding: "utf8" }).trim(), type);
    assert.equal(execFileSync("xdg-mime", ["query", "default", type], { env, encoding: "utf8" }).trim(), "com.larkfen.skevo.desktop");
  }
});

test("the .deb takes its dependencies from the programs, and its skevo runs from a scratch root", () => {
  const out = join(scratch, "package");
  execFileSync("cpack", ["-G", "DEB", "-B", out], { cwd: BUILD, stdio: "ignore" });
  const deb = readdirSync(out).find((name) => name.endsWith(".deb"));
  assert.ok(deb, readdirSync(out).join(", "));
  const fields = execFileSync("dpkg-deb", ["-f", join(out, deb), "Package", "Depends"], { encoding: "utf8" });
  assert.match(fields, /^Package: skevo$/m);
  for (const library of ["libwebkit2gtk-4.1-0", "libgtk-3-0", "libsqlite3-0", "libsodium23"]) {
    assert.match(fields, new RegExp(`Depends:.*\\b${library} \\(>= `), library);
  }
  // The updater's downloads open libcurl at run time: the package names it.
  assert.match(fields, /Depends:.*\blibcurl4 \(>= 7\.85\.0\)/);
  const target = join(scratch, "root");
  execFileSync("dpkg", ["-x", join(out, deb), target]);
  for (const path of ["usr/share/applications/com.larkfen.skevo.desktop", "usr/share/mime/packages/com.larkfen.skevo.xml",
    "usr/share/metainfo/com.larkfen.skevo.metainfo.xml", "usr/bin/skevo-cli"]) {
    assert.ok(existsSync(join(target, path)), path);
  }
  const env = { ...process.env };
  delete env.DISPLAY;
  const version = run(join(target, "usr/bin/skevo"), ["--version"], { env });
  assert.equal(version.status, 0, version.stderr);
  const expected = execFileSync(join(BUILD, "skevo"), ["--version"], { env, encoding: "utf8" });
  assert.equal(version.stdout, expected);
  assert.match(version.stdout, /^skevo \d+\.\d+\.\d+\n$/);
});
