import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderWithKit } from "../ui/testRender";
import { UpdateDialog } from "./UpdateDialog";
import { UpdatesSection } from "./UpdatesSection";
import { checkForAppUpdate, parseUpdateAvailable, startUpdateCheckOnce, UPDATE_AVAILABLE } from "./updateCheck";
import { SKIPPED_UPDATE_KEY, UPDATE_CHECK_KEY } from "../constants";

type Calls = string[];

interface Host {
  offered: string | null;
  notes?: string | null;
  installFails?: boolean;
  built?: boolean; // false: a build without the updater
  cannotInstall?: string; // why this copy cannot replace itself
}

// A desktop host whose updater offers `offered` (or nothing), and whose
// install may fail.
function installHost(host: Host): Calls {
  const calls: Calls = [];
  const installable = { installable: !host.cannotInstall, reason: host.cannotInstall ?? null };
  window.__SKEVO__ = {
    invoke: async () => null,
    service: async (service, command) => {
      calls.push(`${service}.${command}`);
      if (service === "updater" && command === "status") {
        return host.built === false ? { built: false, installable: false, reason: null } : { built: true, ...installable };
      }
      if (service === "updater" && command === "check") {
        return host.offered
          ? { available: true, currentVersion: "0.6.9", version: host.offered, date: null, body: host.notes ?? null, rawJson: {}, ...installable }
          : null;
      }
      if (command === "download_and_install" && host.installFails) throw "the update's signature does not match its file";
      return null;
    },
  };
  return calls;
}

function offers(): string[] {
  const seen: string[] = [];
  const listener = (event: Event) => seen.push((event as CustomEvent).detail.version);
  window.addEventListener(UPDATE_AVAILABLE, listener);
  return seen;
}

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  delete window.__SKEVO__;
  vi.restoreAllMocks();
});

describe("checkForAppUpdate", () => {
  it("runs once per page, and never in a browser", () => {
    const check = vi.fn(async () => {});
    startUpdateCheckOnce(check);
    expect(check).not.toHaveBeenCalled();
    installHost({ offered: null });
    startUpdateCheckOnce(check);
    startUpdateCheckOnce(check);
    expect(check).toHaveBeenCalledTimes(1);
  });

  it("offers a newer release unless exactly that version was declined", async () => {
    const seen = offers();
    installHost({ offered: "0.7.0" });
    await checkForAppUpdate();
    window.localStorage.setItem(SKIPPED_UPDATE_KEY, "0.7.0");
    await checkForAppUpdate();
    installHost({ offered: "0.7.1" });
    await checkForAppUpdate();
    installHost({ offered: null });
    await checkForAppUpdate();
    expect(seen).toEqual(["0.7.0", "0.7.1"]);
  });

  it.each([
    ["the user turned the check off", { offered: "0.7.0" }, true],
    ["the build has no updater", { offered: "0.7.0", built: false }, false],
  ])("asks nothing when %s", async (_case, host, turnedOff) => {
    const seen = offers();
    if (turnedOff) window.localStorage.setItem(UPDATE_CHECK_KEY, "off");
    const calls = installHost(host);
    await checkForAppUpdate();
    expect(calls).not.toContain("updater.check");
    expect(seen).toEqual([]);
  });

  it("keeps a failed check to the console", async () => {
    window.__SKEVO__ = { invoke: async () => null, service: async () => Promise.reject("timed out") };
    await checkForAppUpdate();
    expect(console.error).toHaveBeenCalledWith("Failed to check for app updates:", "timed out");
  });

  it.each([
    [{ version: "0.7.0", notes: null }, { version: "0.7.0", notes: null, installable: true, reason: null }],
    [{ version: "0.7.0", notes: "Faster" }, { version: "0.7.0", notes: "Faster", installable: true, reason: null }],
    [{ version: "0.7.0", notes: null, installable: false, reason: "in /usr" }, { version: "0.7.0", notes: null, installable: false, reason: "in /usr" }],
    [{ version: "0.7.0", notes: null, reason: 3 }, null],
    [{ version: 7, notes: null }, null],
    [{ version: "0.7.0" }, null],
    [["0.7.0"], null],
  ])("parses %j", (detail, info) => {
    expect(parseUpdateAvailable(new CustomEvent(UPDATE_AVAILABLE, { detail }))).toEqual(info);
  });
});

describe("UpdateDialog", () => {
  const offer = (version: string, notes: string | null = null, cannotInstall?: string) =>
    act(() => {
      const detail = { version, notes, installable: !cannotInstall, reason: cannotInstall ?? null };
      window.dispatchEvent(new CustomEvent(UPDATE_AVAILABLE, { detail }));
    });

  it("names a release this copy cannot install and points to the package manager", async () => {
    const seen = offers();
    const calls = installHost({ offered: "0.7.0", cannotInstall: "/usr/bin/skevo was installed by the system's package manager, which updates it" });
    renderWithKit(<UpdateDialog />);
    await checkForAppUpdate();
    expect(seen).toEqual(["0.7.0"]);
    expect(await screen.findByText("Skevo 0.7.0 is available")).toBeInTheDocument();
    expect(screen.getByText("Skevo 0.7.0 is available. Update Skevo with your package manager.")).toBeInTheDocument();
    expect(screen.getByTestId("update-reason")).toHaveTextContent("installed by the system's package manager");
    expect(screen.queryByRole("button", { name: "Update now" })).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "OK" }));
    await waitFor(() => expect(screen.queryByText("Skevo 0.7.0 is available")).not.toBeInTheDocument());
    expect(window.localStorage.getItem(SKIPPED_UPDATE_KEY)).toBe("0.7.0");
    expect(calls).not.toContain("updater.download_and_install");
  });

  it("shows the offer with its notes; Later and Escape both decline the version", async () => {
    renderWithKit(<UpdateDialog />);
    offer("0.7.0", "Faster saves");
    expect(await screen.findByText("Update to 0.7.0")).toBeInTheDocument();
    expect(screen.getByText("A new version of Skevo is available. Update to 0.7.0?")).toBeInTheDocument();
    expect(screen.getByTestId("update-notes")).toHaveTextContent("Faster saves");
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    await waitFor(() => expect(screen.queryByText("Update to 0.7.0")).not.toBeInTheDocument());
    expect(window.localStorage.getItem(SKIPPED_UPDATE_KEY)).toBe("0.7.0");

    offer("0.7.1", "");
    await screen.findByText("Update to 0.7.1");
    expect(screen.queryByTestId("update-notes")).not.toBeInTheDocument();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    await waitFor(() => expect(window.localStorage.getItem(SKIPPED_UPDATE_KEY)).toBe("0.7.1"));
  });

  it("installs and restarts on Update Now", async () => {
    const calls = installHost({ offered: "0.7.0" });
    renderWithKit(<UpdateDialog />);
    offer("0.7.0");
    fireEvent.click(await screen.findByRole("button", { name: "Update now" }));
    await waitFor(() => expect(calls).toEqual(["updater.check", "updater.download_and_install", "process.restart"]));
    expect(screen.getByRole("button", { name: "Installing…" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Later" })).toBeDisabled();
    expect(window.localStorage.getItem(SKIPPED_UPDATE_KEY)).toBeNull();
  });

  it.each([
    ["the install fails", { offered: "0.7.0", installFails: true }],
    ["the re-check finds another version", { offered: "0.7.2" }],
    ["the re-check finds nothing", { offered: null }],
  ])("returns to the offer when %s", async (_case, host) => {
    const calls = installHost(host);
    renderWithKit(<UpdateDialog />);
    offer("0.7.0");
    fireEvent.click(await screen.findByRole("button", { name: "Update now" }));
    await screen.findByRole("button", { name: "Update now" });
    expect(screen.getByRole("button", { name: "Later" })).toBeEnabled();
    expect(calls).not.toContain("process.restart");
  });
});

describe("UpdatesSection", () => {
  it("turns the check at start off and on again", async () => {
    installHost({ offered: null });
    renderWithKit(<UpdatesSection />);
    const toggle = await screen.findByRole("switch", { name: "Check for updates when Skevo starts" });
    expect(toggle).toBeChecked();
    expect(screen.queryByTestId("updates-elsewhere")).not.toBeInTheDocument();
    fireEvent.click(toggle);
    await waitFor(() => expect(toggle).not.toBeChecked());
    expect(window.localStorage.getItem(UPDATE_CHECK_KEY)).toBe("off");
    fireEvent.click(toggle);
    await waitFor(() => expect(toggle).toBeChecked());
    expect(window.localStorage.getItem(UPDATE_CHECK_KEY)).toBeNull();
  });

  it.each([
    ["a copy that cannot replace itself", { offered: null, cannotInstall: "Skevo runs inside a Flatpak, which updates it" }, "This copy does not update itself: Skevo runs inside a Flatpak, which updates it."],
    ["a build without the updater", { offered: null, built: false }, "This build of Skevo has no updater"],
  ])("says where updates come from for %s", async (_case, host, text) => {
    installHost(host);
    renderWithKit(<UpdatesSection />);
    expect(await screen.findByTestId("updates-elsewhere")).toHaveTextContent(text);
  });
});
