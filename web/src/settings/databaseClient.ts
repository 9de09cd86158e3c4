// Where the host keeps the drawings, and moving them: the database location
// commands, the native dialogs and the restart, for the settings dialog.

import { callService, invoke } from "../native/bridge";
import { backend, type DatabaseBackup, type DatabaseInfo } from "../storage/backend";
import { t } from "../i18n/catalogue";

export type DbInfo = DatabaseInfo;
export type Backup = DatabaseBackup;
const dbFilter = () => ({ name: t("storage.dbFilter"), extensions: ["db", "sqlite", "sqlite3"] });

export async function getDbInfo(): Promise<DbInfo> {
  try {
    return await backend().getDbInfo();
  } catch (error) {
    console.error("Failed to get database info:", error);
    return { local_path: null, current_path: t("storage.defaultLocation"), is_default: true };
  }
}

export async function setDbConfig(config: { local_path: string | null }): Promise<DbInfo> {
  try {
    return await backend().setDbConfig(config);
  } catch (error) {
    console.error("Failed to set database config:", error);
    throw error;
  }
}

// The native dialog from the page first; if the service refuses, the host's
// own dialog command. A cancelled dialog answers empty text.
async function choosePath(
  dialog: () => Promise<string | null>,
  fallback: "select_local_db_path" | "create_new_db_path",
  failureMessage: string,
): Promise<string> {
  if (!backend().databaseFile) return "";
  try {
    return (await dialog()) || "";
  } catch {
    try {
      return (await invoke(fallback)) || "";
    } catch (error) {
      console.error(failureMessage, error);
      return "";
    }
  }
}

export function selectExistingDbPath(): Promise<string> {
  return choosePath(
    () => callService("dialog.open", { title: t("storage.chooseExisting"), filters: [dbFilter()] }),
    "select_local_db_path",
    "Failed to select existing database path:",
  );
}

export function createNewDbPath(): Promise<string> {
  return choosePath(
    () =>
      callService("dialog.save", {
        title: t("storage.createNewTitle"),
        defaultPath: "skevo.db",
        filters: [dbFilter()],
      }),
    "create_new_db_path",
    "Failed to create new database path:",
  );
}

export async function askYesNo(message: string, title: string, kind: "warning" | "info"): Promise<boolean> {
  return (await callService("dialog.message", { message, title, kind, buttons: "YesNo" })) === true;
}

export async function restartApp(): Promise<void> {
  await callService("process.restart");
}

// Copies of the database the host made (daily, before a schema change or a
// switch, and on request), newest first. Browser mode has none.
export function listBackups(): Promise<Backup[]> {
  return backend().listBackups();
}

// Answers the new copy's path.
export function createBackup(): Promise<string> {
  return invoke("create_backup");
}

// Copies the current database, then switches to a copy of the chosen backup.
export function restoreBackup(path: string): Promise<DbInfo> {
  return invoke("restore_backup", { path });
}
