// One interface for where drawings are kept: the desktop host's store
// (./host) or the browser's IndexedDB (./browser). The choice is made here
// alone, once for the page's host; nothing else asks which mode it runs in.

import { isNativeHost } from "../native/bridge";
import type { StorageBackend } from "./backendTypes";
import { browserStorage } from "./browser/browserStorage";
import { hostStorage } from "./host/hostStorage";

export type * from "./backendTypes";

let chosen: { for: unknown; backend: StorageBackend } | null = null;

// The page's host object is put in place before any script runs and stays,
// so the choice is made once; a test that stands in for a host gets it made
// again for its own.
export function backend(): StorageBackend {
  const host = typeof window === "undefined" ? undefined : window.__SKEVO__;
  if (!chosen || chosen.for !== host) chosen = { for: host, backend: isNativeHost() ? hostStorage : browserStorage };
  return chosen.backend;
}
