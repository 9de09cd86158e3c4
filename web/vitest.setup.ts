import "@testing-library/jest-dom/vitest";
// Browser mode keeps pictures and versions in IndexedDB, which jsdom lacks.
import "fake-indexeddb/auto";
import { afterEach, beforeEach } from "vitest";
import { resetNotices } from "./src/ui/notices";
import { resetBrowserDrawings } from "./src/storage/browserDrawings";

// Notices are page-wide state: each test starts without any.
afterEach(() => resetNotices());
// Browser-mode drawings are kept in IndexedDB: each test starts without any.
beforeEach(() => resetBrowserDrawings());
