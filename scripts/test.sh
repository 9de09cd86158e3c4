#!/usr/bin/env bash
# Sets everything up and runs every test: the host's (GoogleTest, real SQLite
# files), the front end's units (Vitest), the browser end-to-end tests
# (Debian's Chromium against the production build on 127.0.0.1) and the
# desktop app's end-to-end tests (the real binary under Xvfb, driven through
# WebKitWebDriver; they start Xvfb themselves).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
(cd web && npx vitest run)
(cd web && node --test --test-concurrency=1 e2e/)
node --test --test-concurrency=1 host/e2e/
