#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run
# again: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  g++ cmake make
  libhdf5-dev
  nlohmann-json3-dev
  python3-dev python3-numpy python3-h5py python3-pytest
  libgtest-dev
  libcgal-dev libgmp-dev libmpfr-dev libboost-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
