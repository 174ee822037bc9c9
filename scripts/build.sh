#!/usr/bin/env bash
# Configures and builds the engine, the extension and the tests into build/
# (or the folder named by BUILD_DIR). The extension goes to vexlam_extras/ of
# the repository (or of VEXLAM_PACKAGE_PARENT). Extra arguments go to CMake's
# configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DVEXLAM_PACKAGE_PARENT="${VEXLAM_PACKAGE_PARENT:-$root}" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
