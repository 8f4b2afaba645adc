#!/usr/bin/env bash
# Installs the Debian packages the project needs. Does nothing when all are present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libssl-dev tcl8.6-dev tk8.6-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the window's tests: a virtual display and a font for the window's texts
  xvfb xauth fonts-dejavu-core
  # the fuzz targets (scripts/fuzz.sh, run by CI): clang with libFuzzer and its sanitizers
  clang libclang-rt-14-dev
  # the faster linker of every build
  lld
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
