#!/usr/bin/env bash
# Builds optimised and runs the store benchmarks, the cost of versions and
# search at 10,000 drawings, the drawings list at 10,000 drawings, and sync
# through a folder (bytes per one-element change of a 10 MB drawing, 1,000
# changes applied, a new device catching up). The fixtures default to
# ../shared/fixtures beside the checkout; SKEVO_FIXTURES points elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DSKEVO_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target store_bench history_bench search_bench list_bench sync_bench folders_bench
build-release/store_bench "$@"
build-release/history_bench
build-release/search_bench
build-release/list_bench
build-release/folders_bench
build-release/sync_bench
