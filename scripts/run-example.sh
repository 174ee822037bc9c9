#!/usr/bin/env bash
# Installs what is missing, builds the extension (only: the tests and the
# benchmark are left to run-tests.sh), and runs the bundled example, which
# prints what it computed. The example's input and output files go to
# examples/output/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
BUILD_TARGETS=_isolated_extension bash "$root/scripts/build.sh"
package_parent=${VEXLAM_PACKAGE_PARENT:-$root}
PYTHONPATH="$package_parent${PYTHONPATH:+:$PYTHONPATH}" \
  /usr/bin/python3 "$root/examples/sphere_and_box.py"
