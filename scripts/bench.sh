#!/usr/bin/env bash
# Builds optimised and runs the store benchmarks and the cost of versions. The fixtures default to
# ../shared/fixtures beside the checkout; SKEVO_FIXTURES points elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DSKEVO_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target store_bench history_bench
build-release/store_bench "$@"
build-release/history_bench
