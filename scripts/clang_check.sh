#!/bin/sh
# Checks that the benchmarks compile with clang. The sanitizer test build (scripts/build.sh
# test) compiles the whole program and its tests with clang but leaves the benchmarks out;
# scripts/fuzz.sh configures them in build-fuzz/ (a clang build) without building them. This
# script checks every benchmark source there, with the build's own clang command and flags, as a
# syntax check (no code is made, which takes a fraction of a full build). This is where CI
# compiles them.
#
#   scripts/fuzz.sh 5 && scripts/clang_check.sh
set -eu
cd "$(dirname "$0")/../build-fuzz" 2>/dev/null || { echo "no build-fuzz/: run scripts/fuzz.sh first" >&2; exit 2; }
[ -f build.ninja ] || { echo "build-fuzz/ was not configured with ninja" >&2; exit 2; }
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# The compile commands of the benchmarks' own sources (the program's are the test build's).
ninja -t targets all | grep -q '^brimsolt_bench:' || { echo "build-fuzz/ has no benchmarks: run scripts/fuzz.sh" >&2; exit 2; }
ninja -t commands brimsolt_bench \
  | grep -E ' -o CMakeFiles/brimsolt_bench\.dir/[^ ]+ -c [^ ]+$' | sort -u \
  | while IFS= read -r cmd; do
      obj=$(printf '%s\n' "$cmd" | sed -E 's/.* -o ([^ ]+) -c .*/\1/')
      [ -f "$obj" ] || printf '%s -fsyntax-only\n' "$cmd"
    done > clang_check.commands
echo "== clang syntax check of $(wc -l < clang_check.commands) benchmark sources"
# Each line runs through sh, which reads the quoting ninja wrote.
tr '\n' '\0' < clang_check.commands | xargs -0 -P "$jobs" -n 1 sh -c
