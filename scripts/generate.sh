#!/usr/bin/env bash
# Builds the program and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release
build/bin/Brimsolt_RMG "$@"
