#!/bin/sh
# Checks that the whole program compiles with clang. scripts/fuzz.sh builds, in build-fuzz/,
# only the fuzz targets, which need only the program's lower layers; this script then checks
# every other source of the program there, with the build's own clang command and flags, as a
# syntax check (no code is made, which takes a fraction of a full build).
#
#   scripts/fuzz.sh 5 && scripts/clang_check.sh
set -eu
cd "$(dirname "$0")/../build-fuzz" 2>/dev/null || { echo "no build-fuzz/: run scripts/fuzz.sh first" >&2; exit 2; }
[ -f build.ninja ] || { echo "build-fuzz/ was not configured with ninja" >&2; exit 2; }
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# The program's compile commands whose object the fuzz build did not make.
ninja -t commands Brimsolt_RMG \
  | grep -E ' -o CMakeFiles/(rmg_[a-z]+|Brimsolt_RMG)\.dir/[^ ]+ -c [^ ]+$' \
  | while IFS= read -r cmd; do
      obj=$(printf '%s\n' "$cmd" | sed -E 's/.* -o ([^ ]+) -c .*/\1/')
      [ -f "$obj" ] || printf '%s -fsyntax-only\n' "$cmd"
    done > clang_check.commands
echo "== clang syntax check of $(wc -l < clang_check.commands) program sources"
# Each line runs through sh, which reads the quoting ninja wrote.
tr '\n' '\0' < clang_check.commands | xargs -0 -P "$jobs" -n 1 sh -c
