#!/bin/sh
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a chosen time.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#
# Targets are the names of fuzz/*.cpp (map_reader, template_folder, data_store); all by
# default. Each run starts from the seeds in fuzz/corpus/<target>, keeps what it learns in
# build-fuzz/corpus/<target>, and writes failing inputs to build-fuzz/crashes/<target>/. Once
# mended, a failing input goes to fuzz/crashes/<target>/, which the test build replays with
# the seeds.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-$(for f in fuzz/*.cpp; do n=$(basename "$f" .cpp); [ "$n" = replay_main ] || echo "$n"; done)}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
generator=""
if command -v ninja >/dev/null 2>&1 && [ ! -f build-fuzz/CMakeCache.txt ]; then generator="-G Ninja"; fi

# Only the fuzz targets are built, each with the layers of the program it runs, compiled in
# batches at -O1 with line tables only, the usual flags for fuzzing with the sanitizers.
# shellcheck disable=SC2086
cmake -S . -B build-fuzz $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DBRIMSOLT_PCH=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBRIMSOLT_FUZZ=ON -DBRIMSOLT_BENCH=OFF >/dev/null
build_targets=""
for t in $targets; do build_targets="$build_targets fuzz_$t"; done
# shellcheck disable=SC2086
cmake --build build-fuzz -j "$jobs" --target $build_targets

status=0
for t in $targets; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/crashes/$t"
  echo "== fuzz_$t for ${seconds}s"
  if ! build-fuzz/bin/"fuzz_$t" "build-fuzz/corpus/$t" "fuzz/corpus/$t" \
      -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=20 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/crashes/$t/" 2>"build-fuzz/crashes/$t.log"; then
    echo "fuzz_$t found a failing input: see build-fuzz/crashes/$t/ and build-fuzz/crashes/$t.log"
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "build-fuzz/crashes/$t.log" || true
done
exit $status
