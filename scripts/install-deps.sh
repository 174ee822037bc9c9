#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run
# again: when everything is present it only checks and returns.
#
# Installing needs root or a working sudo. Without either it names the
# missing packages and the command that installs them, and exits with
# status 1 before anything else runs.
#
# With --tests it also installs what only the tests need (clang-format, for
# the formatting check).
set -euo pipefail

packages=(
  g++ cmake make
  libhdf5-dev
  nlohmann-json3-dev
  python3-dev python3-numpy python3-h5py python3-pytest
  libgtest-dev
  libcgal-dev libgmp-dev libmpfr-dev libboost-dev
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(clang-format)
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps.sh: dpkg-query was not found; this set-up expects Debian 12 and installs" \
       "these packages with apt-get: ${packages[*]}" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

apt_options=(-o DPkg::Lock::Timeout=600)
install_args=(install -y --no-install-recommends "${missing[@]}")

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  # sudo works when it needs no password, or when it can ask for one here.
  if command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
    SUDO=(sudo)
  else
    {
      echo "install-deps.sh: these Debian packages are missing: ${missing[*]}"
      echo "Installing them needs root or a working sudo; this shell has neither."
      echo "Install them with"
      echo "  sudo apt-get update && sudo apt-get ${install_args[*]}"
      echo "or, as root,"
      echo "  apt-get update && apt-get ${install_args[*]}"
      echo "and run this command again."
    } >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get "${apt_options[@]}" update
"${SUDO[@]}" apt-get "${apt_options[@]}" "${install_args[@]}"
