#!/usr/bin/env bash
# Builds the program (with its native library and data files, nothing else) and generates a map. Without arguments it draws the built-in default
# template "nexus_cross" with a random seed into Brimsolt_NexusCross.h4c in the current
# folder; with arguments they go to the command-line generator, e.g.
#   scripts/generate.sh --template nexus_m --seed 7 --out my_map.h4c
set -euo pipefail
here="$(pwd)"
cd "$(dirname "$0")/.."
scripts/build.sh program
program="$(pwd)/build/bin/Brimsolt_RMG"
cd "$here"
if [ $# -eq 0 ]; then
  exec "$program" --generate --template nexus_cross --out Brimsolt_NexusCross.h4c
fi
exec "$program" --generate "$@"
