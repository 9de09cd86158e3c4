import "@testing-library/jest-dom/vitest";
// Browser mode keeps pictures and versions in IndexedDB, which jsdom lacks.
import "fake-indexeddb/auto";
import { afterEach } from "vitest";
import { resetNotices } from "./src/ui/notices";

// Notices are page-wide state: each test starts without any.
afterEach(() => resetNotices());
