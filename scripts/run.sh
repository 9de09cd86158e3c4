#!/usr/bin/env bash
# Sets everything up and runs the desktop app on its default database (or
# the one db_config.json names). Without a display to open a window on, it
# serves the browser build on 127.0.0.1 instead and prints its address.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/skevo "$@"
fi
echo "No display for the desktop window; serving the browser build instead." >&2
exec node web/scripts/serve.mjs "${SKEVO_PORT:-0}"
