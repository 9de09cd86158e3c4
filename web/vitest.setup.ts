import "@testing-library/jest-dom/vitest";
// Browser mode keeps pictures and versions in IndexedDB, which jsdom lacks.
import "fake-indexeddb/auto";
import { afterEach, beforeEach } from "vitest";
import { resetNotices } from "./src/ui/notices";
import { resetBrowserDrawings } from "./src/storage/browser/browserDrawings";

// The editor package measures text on a 2D canvas when it loads, and the
// page loads it to open a drawing.
HTMLCanvasElement.prototype.getContext = (() => ({ filter: "none", measureText: () => ({ width: 0 }) })) as never;

// Notices are page-wide state: each test starts without any.
afterEach(() => resetNotices());
// Browser-mode drawings are kept in IndexedDB: each test starts without any.
beforeEach(() => resetBrowserDrawings());
