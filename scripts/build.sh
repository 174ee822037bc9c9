#!/usr/bin/env bash
# Configures and builds the engine, the extension and the tests into build/
# (or the folder named by BUILD_DIR). The extension goes to vexlam_extras/ of
# the repository (or of VEXLAM_PACKAGE_PARENT). Extra arguments go to CMake's
# configure step. BUILD_TARGETS (space-separated CMake targets) builds only
# those, e.g. BUILD_TARGETS=_isolated_extension for the extension alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DVEXLAM_PACKAGE_PARENT="${VEXLAM_PACKAGE_PARENT:-$root}" "$@" >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
