import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { resetNotices } from "./src/ui/notices";

// Notices are page-wide state: each test starts without any.
afterEach(() => resetNotices());
