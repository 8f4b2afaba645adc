#!/usr/bin/env bash
# Generates templates (by default one single-level, one two-level and one mirror template)
# with the native routines and with their portable twins (BRIMSOLT_NATIVE=0): both files must
# be the same, byte for byte.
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
  "$program" --generate --template "$template" --seed 3 --out "$work/native.h4c" >/dev/null
  BRIMSOLT_NATIVE=0 "$program" --generate --template "$template" --seed 3 --out "$work/portable.h4c" >/dev/null
  cmp "$work/native.h4c" "$work/portable.h4c" || { echo "$template: native and portable differ"; exit 1; }
  echo "$template: the same file ($(stat -c %s "$work/native.h4c") bytes)"
done
