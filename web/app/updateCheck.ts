import { isNativeHost } from "./bridge";

// Asks the desktop host's updater whether a newer signed release exists. The
// updater service answers nothing yet, so there is nothing to ask.
export async function checkForAppUpdate(): Promise<void> {}

let started = false;

// Once per page, and only inside the desktop app.
export function startUpdateCheckOnce(check: () => Promise<void> = checkForAppUpdate): void {
  if (started || !isNativeHost()) return;
  started = true;
  check().catch((error: unknown) => console.error("Update check failed:", error));
}
