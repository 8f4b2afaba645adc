#!/usr/bin/env bash
# Builds the sanitizer test build and runs every test: the template registry's tests under
# ThreadSanitizer (the window and the generation worker share it), then the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f build-tsan/CMakeCache.txt ]; then generator=(-G Ninja); fi

cmake -S . -B build-tsan "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DBRIMSOLT_TSAN=ON \
  -DBRIMSOLT_SANITIZE=OFF -DBRIMSOLT_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 >/dev/null
cmake --build build-tsan --target test_templates -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/test_templates --gtest_filter='Registry.*'

scripts/build.sh test
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-test --output-on-failure -j "$jobs"
