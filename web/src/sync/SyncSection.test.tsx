import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderWithKit } from "../ui/testRender";
import { noticeStore } from "../ui/notices";
import { SyncSection } from "./SyncSection";
import { SyncIndicator } from "./SyncIndicator";
import { startSyncRunner, syncStore } from "./SyncStore";
import type { SyncKept, SyncReport } from "./syncClient";

interface FakeHost {
  folder: string | null;
  chosen: string | null;
  failure?: string; // what sync_now answers while set
  calls: string[];
  problems?: unknown[];
  kept?: SyncKept[];
}

// The host's runs as the page follows them: each sync_now is a run whose
// report reaches the page's wait.
function hostRuns() {
  const reports: SyncReport[] = [];
  let waiting: (() => void)[] = [];
  return {
    add(report: Omit<SyncReport, "run">) {
      reports.push({ ...report, run: reports.length + 1 });
      for (const wake of waiting) wake();
      waiting = [];
    },
    async wait(after: number) {
      if (after >= 0 && reports.length <= after) await new Promise<void>((resolve) => waiting.push(resolve));
      return { runs: after < 0 ? [] : reports.slice(after), latest: reports.length, missed: false };
    },
  };
}

function installHost(host: FakeHost) {
  const runs = hostRuns();
  window.__SKEVO__ = {
    invoke: async (command, args) => {
      host.calls.push(command);
      if (command === "get_sync_state") {
        return {
          folder: host.folder,
          device: "aa11",
          devices: host.folder
            ? [
                { id: "aa11", name: "desk", last_sync: "2026-12-16T09:00:00.000Z", applied: 0, self: true },
                { id: "bb22", name: "laptop", last_sync: null, applied: 3, self: false, waiting: 4 },
              ]
            : [],
          problems: host.problems ?? [],
          waiting: host.failure ? 2 : 0,
        };
      }
      if (command === "choose_sync_folder") return host.chosen;
      if (command === "set_sync_folder") {
        host.folder = (args as { folder: string | null }).folder;
        return null;
      }
      if (command === "sync_wait") return runs.wait((args as { after: number }).after);
      if (command === "sync_now") {
        const result = { written: 0, applied: 0, changed: [], kept: host.kept ?? [], libraries: false };
        runs.add(host.failure ? { error: host.failure, result: null } : { error: null, result });
        if (host.failure) throw new Error(host.failure);
        return result;
      }
      throw `unexpected ${command}`;
    },
  };
}

let stopRunner = () => {};
// Starts following the host's runs; answers once the page waits for the next.
async function follow(host: FakeHost) {
  stopRunner = startSyncRunner();
  await waitFor(() => expect(host.calls.filter((c) => c === "sync_wait")).toHaveLength(2));
}

afterEach(() => {
  stopRunner();
  delete window.__SKEVO__;
  syncStore.setState({ state: null, lastSync: null, error: null, running: false });
  vi.restoreAllMocks();
});

describe("the sync folder in the settings", () => {
  it("is chosen natively, syncs at once and lists the devices; stopping clears it", async () => {
    const host: FakeHost = { folder: null, chosen: "/home/ann/Sync", calls: [] };
    installHost(host);
    await follow(host);
    renderWithKit(<><SyncSection /><SyncIndicator /></>);
    expect(await screen.findByText("Not syncing")).toBeInTheDocument();
    expect(screen.queryByTestId("sync-indicator")).not.toBeInTheDocument();
    // A cancelled dialog changes nothing and says nothing.
    const chosen = host.chosen;
    host.chosen = null;
    fireEvent.click(screen.getByRole("button", { name: "Choose folder…" }));
    await waitFor(() => expect(host.calls).toContain("choose_sync_folder"));
    await waitFor(() => expect(screen.getByRole("button", { name: "Choose folder…" })).toBeEnabled());
    expect(host.calls).not.toContain("set_sync_folder");
    expect(noticeStore.getState().notices).toEqual([]);
    host.chosen = chosen;
    host.calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "Choose folder…" }));
    expect(await screen.findByText("/home/ann/Sync")).toBeInTheDocument();
    await waitFor(() => expect(host.calls).toContain("sync_now"));
    expect(host.calls.filter((c) => c !== "sync_wait").slice(0, 3)).toEqual(["choose_sync_folder", "set_sync_folder", "get_sync_state"]);
    expect(await screen.findByText("desk (this device)")).toBeInTheDocument();
    expect(screen.getByText("laptop")).toBeInTheDocument();
    expect(screen.getByRole("row", { name: /laptop/ })).toHaveTextContent(/4$/);
    expect(await screen.findByTestId("sync-status")).toHaveTextContent(/^Last synced: /);
    await waitFor(() => expect(screen.getByTestId("sync-indicator")).toHaveAccessibleName("Synced"));

    fireEvent.click(screen.getByRole("button", { name: "Stop syncing" }));
    expect(await screen.findByText("Not syncing")).toBeInTheDocument();
    expect(host.folder).toBeNull();
  });

  it("shows a failing folder in the status, the indicator and one notice, and clears them when a run works", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const host: FakeHost = { folder: "/mnt/share", chosen: null, failure: "the sync folder /mnt/share is missing", calls: [] };
    installHost(host);
    await follow(host);
    renderWithKit(<><SyncSection /><SyncIndicator /></>);
    fireEvent.click(await screen.findByRole("button", { name: "Sync now" }));
    expect(await screen.findByTestId("sync-status")).toHaveTextContent(
      "Sync failed: the sync folder /mnt/share is missing",
    );
    expect(screen.getByTestId("sync-indicator")).toHaveAccessibleName("Sync failed: the sync folder /mnt/share is missing");
    fireEvent.click(screen.getByRole("button", { name: "Sync now" }));
    await waitFor(() => expect(host.calls.filter((c) => c === "sync_now")).toHaveLength(2));
    expect(noticeStore.getState().notices.map((n) => n.title)).toEqual(["Failed to sync"]);

    host.failure = undefined;
    fireEvent.click(screen.getByRole("button", { name: "Sync now" }));
    await waitFor(() => expect(screen.getByTestId("sync-status")).toHaveTextContent(/^Last synced: /));
    expect(noticeStore.getState().notices).toEqual([]);
  });

  it("names what stands in the way, in the section and the indicator, and tells of a drawing kept after a deletion elsewhere", async () => {
    const host: FakeHost = {
      folder: "/home/ann/Sync",
      chosen: null,
      calls: [],
      problems: [
        { kind: "waiting", device: "laptop", file: "/home/ann/Sync/skevo/bb22/log/000000000007.json", reason: "not JSON", since: "2026-12-16T09:00:00.000Z" },
        { kind: "clock", device: "tablet", stamp: "2027-01-20T10:00:00.000Z" },
        { kind: "new_device", previous: "desk", reason: "copied", at: "2026-12-16T09:00:00.000Z" },
      ],
      kept: [{ id: "c_1", title: "Floor plan", device: "laptop" }],
    };
    installHost(host);
    await follow(host);
    renderWithKit(<><SyncSection /><SyncIndicator /></>);
    fireEvent.click(await screen.findByRole("button", { name: "Sync now" }));
    const problems = await screen.findByTestId("sync-problems");
    expect(problems).toHaveTextContent(/Waiting since .* for 000000000007\.json from laptop: not JSON\./);
    expect(problems).toHaveTextContent("The clock of tablet is more than a day ahead.");
    expect(problems).toHaveTextContent("This database was copied or moved, so it syncs as a new device (it was desk). Nothing was lost.");
    await waitFor(() => expect(screen.getByTestId("sync-indicator")).toHaveAccessibleName(/^Waiting since /));
    await waitFor(() =>
      expect(noticeStore.getState().notices.map((n) => n.title)).toContain(
        'Kept "Floor plan": changed on this device after it was deleted on laptop',
      ),
    );
  });
});
