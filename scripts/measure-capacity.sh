#!/usr/bin/env bash
# Measures how many media items the 32-bit mvdb.dll serves in a 2 GB and a
# 4 GB (large-address-aware) address space: writes a media file of `most`
# items in a scratch folder, then bisects with one probe process each
# (tests/win32_capacity_probe.cc) to within 1%. Under 32-bit Wine, emulated
# where the kernel lacks 32-bit support; minutes per probe when emulated.
#   scripts/measure-capacity.sh [most items, default 3600000]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${MVDB_WIN_BUILD:-$top/build-win}
most=${1:-3600000}
. "$top/scripts/wine-env.sh"
. "$top/scripts/emulation.sh"

cmake --build "$build" --target mvdb_capacity_probe mvdb_capacity_probe_laa >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
folder="Z:${scratch//\//\\}"

# bisect <program> <level>: the largest n whose probe reaches the level
# (exit 0: searched and a slot filled with every item; 1: searched only).
bisect() {
  local program=$1 level=$2 good=0 bad=$((most + 1)) n status
  while [ $((bad - good)) -gt $((most / 100)) ]; do
    if [ "$good" = 0 ] && [ "$bad" = $((most + 1)) ]; then n=$most; else n=$(((good + bad) / 2)); fi
    status=0
    run_32bit bash -c '. "$1"; wine_env_setup "$2" 32; wine "$3" "$4" probe "$5"' _ "$top/scripts/wine-env.sh" \
      "$build/wine-tools/capacity" "$build/$program.exe" "$folder" "$n" >&2 || status=$?
    if [ "$status" -le "$level" ]; then good=$n; else bad=$n; fi
  done
  echo "$good"
}

run_32bit bash -c '. "$1"; wine_env_setup "$2" 32; wine "$3" "$4" write "$5"' _ "$top/scripts/wine-env.sh" \
  "$build/wine-tools/capacity" "$build/mvdb_capacity_probe.exe" "$folder" "$most"
for program in mvdb_capacity_probe mvdb_capacity_probe_laa; do
  searched=$(bisect "$program" 1 | tail -1)
  echo "== $program: largest catalogue opened and searched: $searched items"
done
