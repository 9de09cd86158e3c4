// Earlier versions of drawings, kept by the storage backend: the host's
// store, or IndexedDB in a plain browser, by the same rules.

import { backend } from "./backend";
import type { Canvas } from "./canvas";

export type { VersionReason, VersionSummary } from "./backend";
export { thinned } from "./browser/browserVersions";

export const listVersions = (id: string) => backend().listVersions(id);

// The drawing as it was in that version.
export const loadVersion = (id: string, versionId: number): Promise<Canvas> => backend().loadVersion(id, versionId);

// Replaces the drawing's content with the version's, after keeping the
// current content as a version of its own.
export const restoreVersion = (id: string, versionId: number): Promise<void> => backend().restoreVersion(id, versionId);

// "Save version": answers the new version's id.
export const saveVersion = (id: string, name: string | null): Promise<number> => backend().saveVersion(id, name);

// The editor's own triggers: when a drawing is opened, and before an import
// replaces its content. Answers the new version's id, or null if none was
// needed.
export const keepVersion = (id: string, reason: "opened" | "import"): Promise<number | null> => backend().keepVersion(id, reason);
