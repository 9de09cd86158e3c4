// Once per start in the desktop app: ask the host's updater for a newer
// signed release and offer it, unless the user declined that version before
// or turned the check off. An app the package manager (or a sandbox, or
// another user) owns is told of the release but cannot install it.

import { isPlainObject } from "../storage/storage";
import { callService } from "../native/bridge";
import type { UpdaterAnswer } from "../native/wire";
import { desktopShell } from "../native/desktop";
import { CHECK_TIMEOUT_MS, INSTALL_CHECK_TIMEOUT_MS, SKIPPED_UPDATE_KEY, UPDATE_CHECK_KEY } from "../constants";

export const UPDATE_AVAILABLE = "update-available";

export interface UpdateInfo {
  version: string;
  notes: string | null;
  // False where this app cannot replace itself; `reason` says why.
  installable: boolean;
  reason: string | null;
}

// Whether this build has an updater, and whether it can install here.
export interface UpdaterStatus {
  built: boolean;
  installable: boolean;
  reason: string | null;
}

export async function getUpdaterStatus(): Promise<UpdaterStatus> {
  const answer = await callService("updater.status");
  return {
    built: answer?.built === true,
    installable: answer?.installable === true,
    reason: typeof answer?.reason === "string" ? answer.reason : null,
  };
}

export function readUpdateCheckEnabled(): boolean {
  try {
    return window.localStorage.getItem(UPDATE_CHECK_KEY) !== "off";
  } catch {
    return true;
  }
}

// Throws when the choice cannot be stored, so the switch can say so.
export function writeUpdateCheckEnabled(enabled: boolean): void {
  if (enabled) window.localStorage.removeItem(UPDATE_CHECK_KEY);
  else window.localStorage.setItem(UPDATE_CHECK_KEY, "off");
}

export function readSkippedVersion(): string | null {
  try {
    return window.localStorage.getItem(SKIPPED_UPDATE_KEY);
  } catch {
    return null;
  }
}

export function writeSkippedVersion(version: string): void {
  try {
    window.localStorage.setItem(SKIPPED_UPDATE_KEY, version);
  } catch {
    // A preference that cannot be stored is simply not remembered.
  }
}

function checkUpdater(timeout: number): Promise<UpdaterAnswer | null> {
  return callService("updater.check", { timeout });
}

export async function checkForAppUpdate(): Promise<void> {
  if (!readUpdateCheckEnabled()) return;
  try {
    if (!(await getUpdaterStatus()).built) return; // updates come with the package
    const update = await checkUpdater(CHECK_TIMEOUT_MS);
    if (!update || !update.available || typeof update.version !== "string") return;
    if (readSkippedVersion() === update.version) return;
    const detail: UpdateInfo = {
      version: update.version,
      notes: typeof update.body === "string" ? update.body : null,
      installable: update.installable !== false,
      reason: typeof update.reason === "string" ? update.reason : null,
    };
    window.dispatchEvent(new CustomEvent(UPDATE_AVAILABLE, { detail }));
  } catch (error) {
    console.error("Failed to check for app updates:", error);
  }
}

// Answers true when the update was installed (the app is then restarting),
// false when the release on offer is no longer the one found. A failure
// rejects with its reason, which the dialog shows.
export async function installAppUpdate(version: string): Promise<boolean> {
  const update = await checkUpdater(INSTALL_CHECK_TIMEOUT_MS);
  if (!update || !update.available || update.version !== version || update.installable === false) {
    console.warn(`Update ${version} is no longer offered (the updater found ${update?.version ?? "none"}); nothing installed.`);
    return false;
  }
  await callService("updater.download_and_install");
  await callService("process.restart");
  return true;
}

export function parseUpdateAvailable(event: Event): UpdateInfo | null {
  if (!(event instanceof CustomEvent) || !isPlainObject(event.detail)) return null;
  const { version, notes, installable, reason } = event.detail;
  if (typeof version !== "string") return null;
  if (notes !== null && typeof notes !== "string") return null;
  if (reason !== undefined && reason !== null && typeof reason !== "string") return null;
  return { version, notes, installable: installable !== false, reason: typeof reason === "string" ? reason : null };
}

export function onUpdateAvailable(handler: (info: UpdateInfo) => void): () => void {
  const listener = (event: Event) => {
    const info = parseUpdateAvailable(event);
    if (info) handler(info);
  };
  window.addEventListener(UPDATE_AVAILABLE, listener);
  return () => window.removeEventListener(UPDATE_AVAILABLE, listener);
}

let started = false;

// Once per page, and only inside the desktop app.
export function startUpdateCheckOnce(check: () => Promise<void> = checkForAppUpdate): void {
  if (started || !desktopShell()?.updates) return;
  started = true;
  void check();
}
