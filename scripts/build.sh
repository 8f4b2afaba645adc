#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [release|program|test] [extra cmake args...]
# "release" builds into build/ (the program, its tools, tests and benchmarks); "program" builds
# only the program with its native library and data files, into the same build/; "test" builds
# into build-test/ with AddressSanitizer and UndefinedBehaviorSanitizer, compiled by clang.
# Every build compiles in batches of 16 sources (CMake's unity build) with precompiled common
# headers, which takes a fraction of the time of one source at a time; scripts/clang_check.sh
# checks that each source also compiles on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-release}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
targets=()
compiler=""
case "$mode" in
  # The optimisation of each folder is set in CMakeLists.txt.
  release|program) dir=build; flags=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON
          -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DBRIMSOLT_PCH=ON)
    if [ "$mode" = program ]; then targets=(--target Brimsolt_RMG); fi ;;
  # The test build has line tables only. clang compiles it in about 40 % less time than gcc with the
  # sanitizers (the release step of scripts/test.sh compiles the program with gcc). It leaves out
  # the benchmarks (scripts/clang_check.sh checks that they compile; "release" builds them).
  test) dir=build-test; flags=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
          -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DBRIMSOLT_SANITIZE=ON
          -DBRIMSOLT_BENCH=OFF -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DBRIMSOLT_PCH=ON); compiler=clang++ ;;
  *) echo "usage: scripts/build.sh [release|program|test]" >&2; exit 2 ;;
esac
# A folder configured before with another compiler is configured afresh.
if [ -n "$compiler" ] && [ -f "$dir/CMakeCache.txt" ] \
    && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?$compiler\$" "$dir/CMakeCache.txt"; then
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" "${generator[@]}" "${flags[@]}" "$@"
else
  cmake -S . -B "$dir" "${flags[@]}" "$@" >/dev/null
fi
cmake --build "$dir" -j "$jobs" "${targets[@]}"
