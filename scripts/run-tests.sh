#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (GoogleTest, pytest and
# the formatting check under ctest).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" --tests
BUILD_TARGETS= bash "$root/scripts/build.sh"  # everything: the tests and the benchmark too
build=${BUILD_DIR:-$root/build}
ctest --test-dir "$build" --output-on-failure -j "${JOBS:-$(nproc)}"
