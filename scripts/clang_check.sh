#!/bin/sh
# Checks that every source of the project (program, tests, finished-map check, tools,
# benchmarks and fuzz targets) compiles on its own with clang. The builds compile in batches
# of 16 sources, where a source also sees what the sources before it in its batch included
# or declared; here each one is compiled alone, as a syntax check (no code is made), with the
# precompiled standard headers of the batched builds. It configures build-alone/ (no batches)
# and fails naming every source that does not compile there.
#
#   scripts/clang_check.sh
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
command -v ninja >/dev/null 2>&1 || { echo "clang_check.sh needs ninja (scripts/install.sh installs it)" >&2; exit 2; }
[ -f build-alone/CMakeCache.txt ] && ! [ -f build-alone/build.ninja ] && rm -rf build-alone
cmake -S . -B build-alone -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g0 -DCMAKE_C_FLAGS_DEBUG=-g0 -DCMAKE_UNITY_BUILD=OFF \
  -DBRIMSOLT_PCH=ON -DBRIMSOLT_BENCH=ON -DBRIMSOLT_FUZZ=ON -DBRIMSOLT_FINISHED_MAPS=ON >/dev/null
cd build-alone
# The precompiled headers are the only thing built; every compile command then runs as a
# syntax check (its object and dependency files dropped).
pchs=$(ninja -t targets all | sed -n 's/^\([^:]*cmake_pch\.hxx\.pch\): .*/\1/p')
# shellcheck disable=SC2086
ninja $pchs >/dev/null
ninja -t commands \
  | grep -E " -c $root/(src|tests|tools|bench|fuzz)/[^ ]+\.cpp\$" \
  | sed -E 's/ -MD -MT [^ ]+ -MF [^ ]+//; s/ -o [^ ]+ -c / -fsyntax-only /' \
  | sort -u > alone.commands
echo "== each of $(wc -l < alone.commands) sources compiled on its own (clang, syntax only)"
rm -rf alone.failed && mkdir alone.failed
# Each line runs through sh, which reads the quoting ninja wrote; a source that fails leaves
# its name and messages in alone.failed/.
n=0
while IFS= read -r cmd; do
  n=$((n + 1))
  printf '%s\0%s\0' "$n" "$cmd"
done < alone.commands \
  | xargs -0 -P "$jobs" -n 2 sh -c '(echo "${1##* }"; eval "$1") > "alone.failed/$0" 2>&1 && rm "alone.failed/$0"; :'
if [ -n "$(ls alone.failed)" ]; then
  echo "sources that do not compile on their own (messages in build-alone/alone.failed/):" >&2
  for f in alone.failed/*; do
    head -n 1 "$f" >&2
    grep -m 3 "error:" "$f" | sed 's/^/    /' >&2 || true
  done
  exit 1
fi
