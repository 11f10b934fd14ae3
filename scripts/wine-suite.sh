#!/usr/bin/env bash
# Runs the test programs of a MinGW-w64 build folder under Wine in one code
# page, in a Wine prefix of that build and code page (its own registry,
# named mutexes and temporary folder): 32-bit Wine for an i686 build, 64-bit
# Wine for an x86_64 one. Options after the code page go to ctest, -R to
# choose the programs. wine-tests.sh starts it, under qemu-i386 in a private
# namespace where the kernel cannot execute 32-bit programs.
#   scripts/wine-suite.sh BUILD 1252|932 [ctest options...]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: wine-suite.sh BUILD 1252|932 [ctest options...]}
codepage=${2:?usage: wine-suite.sh BUILD 1252|932 [ctest options...]}
shift 2

. "$top/scripts/wine-env.sh"
case $codepage in
  1252) runner=wine_run_western ;;
  932) runner=wine_run_japanese ;;
  *)
    echo "code page $codepage: 1252 or 932" >&2
    exit 2
    ;;
esac
bits=32
[ "$(windows_build_arch "$build")" = i686 ] || bits=64
wine_env_setup "$build/wine-tools/cp$codepage" "$bits"
trap wine_env_stop EXIT
MVDB_EXPECT_CODEPAGE=$codepage "$runner" ctest --test-dir "$build" --output-on-failure --no-tests=error "$@"
