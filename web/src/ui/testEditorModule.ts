import { beforeAll } from "vitest";

// The editor package is several megabytes that Vitest transforms on its
// first import; on a loaded 2-core machine that alone took longer than a
// test's 5 s. Test files that use it import it once, before their tests, with
// a limit sized for that one import.
export const EDITOR_IMPORT_TIMEOUT_MS = 120_000;

export function importEditorBeforeAll(): void {
  beforeAll(async () => {
    await import("@excalidraw/excalidraw");
  }, EDITOR_IMPORT_TIMEOUT_MS);
}
