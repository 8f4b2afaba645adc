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
# The precompiled headers are the only thing built, each by its own command: through ninja
# they would wait for all that their targets depend on (the data tools, and the libraries those
# link). They hold only standard and library headers, and no source includes a generated file.
# Every compile command then runs as a syntax check (its object and dependency files dropped).
for pch in $(ninja -t targets all | sed -n 's/^\([^:]*cmake_pch\.hxx\.pch\): .*/\1/p'); do
  ninja -t commands "$pch" | tail -n 1
done | tr '\n' '\0' | xargs -0 -P "$jobs" -n 1 sh -c 'eval "$0"'
ninja -t commands \
  | grep -E " -c $root/(src|tests|tools|bench|fuzz)/[^ ]+\.cpp\$" \
  | sed -E 's/ -MD -MT [^ ]+ -MF [^ ]+//; s/ -o [^ ]+ -c / -fsyntax-only /' \
  | sort -u > all.commands
# The sanitizer build (build-test/, scripts/build.sh test) has already compiled some sources on
# their own, with the same precompiled headers: the first of each batch and those kept out of
# the batches. Each of those whose object is newer than every file it was compiled from is not
# compiled again here.
: > compiled.alone
if [ -f "$root/build-test/build.ninja" ]; then
  (cd "$root/build-test" && ninja -t targets all) | sed -n 's/^\(CMakeFiles\/[^:]*\.o\): CXX_COMPILER.*/\1/p' \
    | while IFS= read -r object; do
        o=$root/build-test/$object
        [ -f "$o" ] || continue
        case $object in
          */Unity/*) source=$(sed -n 's/^#include "\(.*\)"$/\1/p' "${o%.o}" | head -n 1) ;;
          *) source=$root/${object#CMakeFiles/*.dir/}; source=${source%.o} ;;
        esac
        # Stale when a file it was compiled from is newer or gone (find then fails).
        stale=$( (cd "$root/build-test" && ninja -t deps "$object") | tail -n +2 | sed 's/^ *//' \
          | xargs -r sh -c 'find "$@" -newer "$0" -print -quit 2>&1 || echo gone' "$o")
        [ -z "$stale" ] && [ -n "$source" ] && echo "$source"
      done | sort -u > compiled.alone
fi
awk 'BEGIN { while ((getline line < "compiled.alone") > 0) done[line] = 1 }
  { n = split($0, w, " "); if (!(w[n] in done)) print }' all.commands > alone.commands
echo "== each of $(wc -l < alone.commands) sources compiled on its own (clang, syntax only;" \
  "$(($(wc -l < all.commands) - $(wc -l < alone.commands))) more the sanitizer build compiled on their own)"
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
