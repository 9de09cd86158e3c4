#!/usr/bin/env bash
# Sets everything up and runs the app. Until the desktop window exists this
# serves the browser build on 127.0.0.1 (drawings in the browser's local
# storage) and prints its address; `build/skevo-cli` reaches the default
# database from the command line meanwhile.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec node web/scripts/serve.mjs "${SKEVO_PORT:-0}"
