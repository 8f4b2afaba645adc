#!/bin/sh
# Checks that the whole program and its benchmarks compile with clang. scripts/fuzz.sh builds,
# in build-fuzz/, only the fuzz targets, which need only the program's lower layers; this
# script then checks every other source of the program and every benchmark source there, with
# the build's own clang command and flags, as a syntax check (no code is made, which takes a
# fraction of a full build). The sanitizer test build leaves the benchmarks out: this is
# where CI compiles them.
#
#   scripts/fuzz.sh 5 && scripts/clang_check.sh
set -eu
cd "$(dirname "$0")/../build-fuzz" 2>/dev/null || { echo "no build-fuzz/: run scripts/fuzz.sh first" >&2; exit 2; }
[ -f build.ninja ] || { echo "build-fuzz/ was not configured with ninja" >&2; exit 2; }
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# The compile commands of the program and of the benchmarks whose object the fuzz build did
# not make.
ninja -t targets all | grep -q '^brimsolt_bench:' || { echo "build-fuzz/ has no benchmarks: run scripts/fuzz.sh" >&2; exit 2; }
ninja -t commands Brimsolt_RMG brimsolt_bench \
  | grep -E ' -o CMakeFiles/(rmg_[a-z]+|Brimsolt_RMG|brimsolt_bench)\.dir/[^ ]+ -c [^ ]+$' | sort -u \
  | while IFS= read -r cmd; do
      obj=$(printf '%s\n' "$cmd" | sed -E 's/.* -o ([^ ]+) -c .*/\1/')
      [ -f "$obj" ] || printf '%s -fsyntax-only\n' "$cmd"
    done > clang_check.commands
echo "== clang syntax check of $(wc -l < clang_check.commands) program and benchmark sources"
# Each line runs through sh, which reads the quoting ninja wrote.
tr '\n' '\0' < clang_check.commands | xargs -0 -P "$jobs" -n 1 sh -c
