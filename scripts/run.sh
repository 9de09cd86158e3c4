#!/usr/bin/env bash
# Sets everything up and runs the app on its default database. Until the
# desktop window exists this is skevo-cli: one command, its JSON answer.
#   scripts/run.sh [<command> [<json-args>]]     (default: get_db_info)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ $# -eq 0 ]; then set -- get_db_info; fi
exec build/skevo-cli "$@"
