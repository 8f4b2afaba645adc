#!/usr/bin/env bash
# Builds the sanitizer test build and runs every test: the template registry's tests under
# ThreadSanitizer (the window and the generation worker share it), then the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, under a virtual display when there is no
# display; then, on a release build of the program (build-release/), the finished-map check,
# whose many whole generations would take an hour under the sanitizers. With CI set, a skipped
# test fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f build-tsan/CMakeCache.txt ]; then generator=(-G Ninja); fi

# The ThreadSanitizer build compiles too few sources for precompiled headers to pay.
cmake -S . -B build-tsan "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DBRIMSOLT_TSAN=ON \
  -DBRIMSOLT_SANITIZE=OFF -DBRIMSOLT_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DBRIMSOLT_PCH=OFF >/dev/null
cmake --build build-tsan --target test_templates -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/test_templates --gtest_filter='Registry.*'

scripts/build.sh test
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The window's tests need a display: without one the whole run goes under a virtual display.
runner=()
if [ -z "${DISPLAY:-}" ]; then
  if command -v xvfb-run >/dev/null 2>&1; then
    runner=(xvfb-run -a)
  else
    echo "no display and no xvfb-run (scripts/install.sh installs it): the window's tests are skipped" >&2
  fi
fi
"${runner[@]}" ctest --test-dir build-test --output-on-failure -j "$jobs"

# The release step: only the program and the finished-map check are built.
if [ ! -f build-release/CMakeCache.txt ]; then generator=(-G Ninja); else generator=(); fi
command -v ninja >/dev/null 2>&1 || generator=()
# The program compiles as scripts/build.sh compiles it.
cmake -S . -B build-release "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DBRIMSOLT_FINISHED_MAPS=ON \
  -DBRIMSOLT_BENCH=OFF -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DBRIMSOLT_PCH=ON >/dev/null
cmake --build build-release -j "$jobs" --target Brimsolt_RMG test_finished_maps
BRIMSOLT_FINISHED_JOBS=${BRIMSOLT_FINISHED_JOBS:-$jobs} ctest --test-dir build-release -L finished_maps --output-on-failure

# In CI (CI set) a skipped test is a failure: every test must run there.
if [ -n "${CI:-}" ]; then
  skipped=$(cat build-test/Testing/Temporary/LastTest.log build-release/Testing/Temporary/LastTest.log \
    | grep -oE '^\[  SKIPPED \] [A-Za-z_0-9/]+\.[A-Za-z_0-9/]+' | sort -u || true)
  if [ -n "$skipped" ]; then
    echo "Skipped tests, which CI counts as failures:" >&2
    echo "$skipped" >&2
    exit 1
  fi
fi
