#!/usr/bin/env bash
# Sets everything up and runs every test: the host's (GoogleTest, real SQLite
# files), the front end's units (Vitest) and the browser end-to-end tests
# (Debian's Chromium against the production build on 127.0.0.1).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
(cd web && npx vitest run)
(cd web && node --test --test-concurrency=1 e2e/)
