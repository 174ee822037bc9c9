#!/usr/bin/env bash
# Installs what is missing, builds, and runs the bundled example, which prints
# what it computed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
package_parent=${VEXLAM_PACKAGE_PARENT:-$root}
PYTHONPATH="$package_parent${PYTHONPATH:+:$PYTHONPATH}" \
  /usr/bin/python3 "$root/examples/sphere_and_box.py"
