#!/usr/bin/env bash
# Generates templates (by default one single-level, one two-level and one mirror template)
# with the native routines and with their portable twins (BRIMSOLT_NATIVE=0): both files must
# be the same, byte for byte, or, for a map that cannot be built, both runs fail alike.
#
#   native_matches_portable.sh PROGRAM [TEMPLATE ...]
set -euo pipefail
program="$1"
shift
templates=("$@")
[ ${#templates[@]} -gt 0 ] || templates=(clash apocalypse mt_nexus)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for template in "${templates[@]}"; do
  native=0 portable=0
  "$program" --generate --template "$template" --seed 3 --out "$work/native.h4c" >/dev/null 2>"$work/native.err" || native=$?
  BRIMSOLT_NATIVE=0 "$program" --generate --template "$template" --seed 3 --out "$work/portable.h4c" >/dev/null \
    2>"$work/portable.err" || portable=$?
  if [ "$native" -ne 0 ] || [ "$portable" -ne 0 ]; then
    # A map that cannot be built fails the same way on both back ends.
    [ "$native" -eq 1 ] && [ "$portable" -eq 1 ] || { echo "$template: exit $native native, $portable portable"; exit 1; }
    cmp "$work/native.err" "$work/portable.err" || { echo "$template: native and portable fail differently"; exit 1; }
    echo "$template: the same failure ($(grep '^generation failed' "$work/native.err"))"
    continue
  fi
  cmp "$work/native.h4c" "$work/portable.h4c" || { echo "$template: native and portable differ"; exit 1; }
  echo "$template: the same file ($(stat -c %s "$work/native.h4c") bytes)"
done
