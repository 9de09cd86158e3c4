import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { StorageSection } from "./StorageSection";
import { SettingsDialog } from "./SettingsDialog";
import { renderWithKit } from "../ui/testRender";

const DEFAULT_PATH = "/home/ann/.local/share/com.larkfen.skevo/skevo.db";

interface FakeHost {
  info: { local_path: string | null; current_path: string; is_default: boolean };
  chosen?: string | null; // the native dialog's answer
  dialogsRefused?: boolean; // the page's dialog service refuses; the host command answers
  answers?: boolean[]; // Yes/No answers, in order
  setFails?: string;
  calls: string[];
  sent?: unknown;
  backups?: { path: string; created_at: string; bytes: number }[];
}

function installHost(host: FakeHost) {
  window.__SKEVO__ = {
    invoke: async (command, args) => {
      host.calls.push(command);
      if (command === "get_db_info") return host.info;
      if (command === "set_db_config") {
        if (host.setFails) throw host.setFails;
        host.sent = args;
        const path = (args as { config: { local_path: string | null } }).config.local_path;
        return { local_path: path, current_path: path ?? DEFAULT_PATH, is_default: path === null };
      }
      if (command === "select_local_db_path" || command === "create_new_db_path") return host.chosen ?? null;
      if (command === "list_backups") return host.backups ?? [];
      if (command === "get_sync_state") return { folder: null, device: "d1", devices: [], waiting: 0 };
      if (command === "create_backup") {
        const made = { path: "/b/skevo-2026-12-15T10-00-00-000Z.db", created_at: "2026-12-15T10:00:00.000Z", bytes: 4096 };
        host.backups = [made, ...(host.backups ?? [])];
        return made.path;
      }
      if (command === "restore_backup") {
        host.sent = args;
        return { local_path: "/data/skevo-restored.db", current_path: "/data/skevo-restored.db", is_default: false };
      }
      throw `unexpected ${command}`;
    },
    service: async (service, command) => {
      host.calls.push(`${service}.${command}`);
      if (service === "dialog" && command === "message") return host.answers?.shift() ?? false;
      if (service === "dialog") {
        if (host.dialogsRefused) throw "refused";
        return host.chosen ?? null;
      }
      return null;
    },
  };
}

const button = (name: string) => screen.getByRole("button", { name });

beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(() => {
  delete window.__SKEVO__;
  vi.restoreAllMocks();
});

describe("StorageSection", () => {
  it("shows the default location with nothing to save", async () => {
    installHost({ info: { local_path: null, current_path: DEFAULT_PATH, is_default: true }, calls: [] });
    renderWithKit(<StorageSection onClose={() => {}} />);
    expect(await screen.findByText("Default")).toBeInTheDocument();
    expect(screen.getByTestId("db-path")).toHaveTextContent(DEFAULT_PATH);
    expect(screen.getByText("Using default app data directory")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Reset to default" })).not.toBeInTheDocument();
    expect(button("Save changes")).toBeDisabled();
  });

  it("moves the store to a chosen file, then restarts on Yes", async () => {
    const host: FakeHost = {
      info: { local_path: null, current_path: DEFAULT_PATH, is_default: true },
      chosen: "/data/team.db",
      answers: [true],
      calls: [],
    };
    installHost(host);
    const onClose = vi.fn();
    renderWithKit(<StorageSection onClose={onClose} />);
    fireEvent.click(await screen.findByRole("button", { name: "Open existing…" }));
    await screen.findByText("App restart recommended");
    expect(screen.getByTestId("db-path")).toHaveTextContent("/data/team.db");
    fireEvent.click(button("Save changes"));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(host.sent).toEqual({ config: { local_path: "/data/team.db" } });
    expect(host.calls.filter((c) => !["list_backups", "get_sync_state", "updater.status"].includes(c))).toEqual(["get_db_info", "dialog.open", "set_db_config", "dialog.message", "process.restart"]);
  });

  it("falls back to the host's dialog command when the page's dialog is refused; a cancel changes nothing", async () => {
    const host: FakeHost = {
      info: { local_path: null, current_path: DEFAULT_PATH, is_default: true },
      dialogsRefused: true,
      chosen: "/data/new.db",
      calls: [],
    };
    installHost(host);
    renderWithKit(<StorageSection onClose={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Create new…" }));
    await waitFor(() => expect(screen.getByTestId("db-path")).toHaveTextContent("/data/new.db"));
    expect(host.calls).toContain("create_new_db_path");

    host.chosen = null;
    host.dialogsRefused = false;
    fireEvent.click(button("Open existing…"));
    await waitFor(() => expect(host.calls).toContain("dialog.open"));
    expect(screen.getByTestId("db-path")).toHaveTextContent("/data/new.db");
  });

  it("resets a custom location after Yes, showing the old path until saved, and keeps a refused save open", async () => {
    const host: FakeHost = {
      info: { local_path: " /data/team.db", current_path: " /data/team.db", is_default: false },
      answers: [true],
      setFails: "timed out",
      calls: [],
    };
    installHost(host);
    const onClose = vi.fn();
    renderWithKit(<StorageSection onClose={onClose} />);
    expect(await screen.findByText("Custom")).toBeInTheDocument();
    expect(screen.getByText("Custom SQLite database location")).toBeInTheDocument();
    fireEvent.click(button("Reset to default"));
    await screen.findByText("App restart recommended");
    expect(screen.getByTestId("db-path").textContent).toBe(" /data/team.db");
    expect(screen.getByText("Custom")).toBeInTheDocument();

    fireEvent.click(button("Save changes"));
    expect(await screen.findByText("Failed to save database configuration: timed out")).toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
    expect(button("Save changes")).toBeEnabled();

    host.setFails = undefined;
    host.answers = [false]; // no restart now
    fireEvent.click(button("Save changes"));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(host.sent).toEqual({ config: { local_path: null } });
    expect(await screen.findByText("Default")).toBeInTheDocument();
    expect(host.calls).not.toContain("process.restart");
  });

  it("shows the last backup, backs up now, and restores a chosen backup", async () => {
    const host: FakeHost = { info: { local_path: null, current_path: DEFAULT_PATH, is_default: true }, calls: [] };
    installHost(host);
    const assign = vi.fn();
    vi.spyOn(window, "location", "get").mockReturnValue({ ...window.location, assign });
    renderWithKit(<SettingsDialog onClose={() => {}} section="backups" />);
    expect(await screen.findByText("No backup yet")).toBeInTheDocument();
    expect(button("Restore from a backup…")).toBeDisabled();

    fireEvent.click(button("Back up now"));
    await waitFor(() => expect(screen.getByTestId("last-backup").textContent).toMatch(/^Last backup: .*2026/));
    fireEvent.click(button("Restore from a backup…"));
    const dialog = await screen.findByRole("dialog", { name: "Restore from a backup" });
    expect(dialog).toHaveTextContent("4 KB");
    fireEvent.click(screen.getByRole("button", { name: "Restore" }));
    await waitFor(() => expect(assign).toHaveBeenCalledWith("/"));
    expect(host.sent).toEqual({ path: "/b/skevo-2026-12-15T10-00-00-000Z.db" });
  });

  it("shows the browser's storage with every action disabled in a browser", async () => {
    renderWithKit(<StorageSection onClose={() => {}} />);
    expect(await screen.findByText("Browser Storage (IndexedDB)")).toBeInTheDocument();
    expect(screen.getByText("Default")).toBeInTheDocument();
    expect(button("Open existing…")).toBeDisabled();
    expect(button("Create new…")).toBeDisabled();
    expect(button("Save changes")).toBeDisabled();
  });
});
