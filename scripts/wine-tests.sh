#!/usr/bin/env bash
# Cross-builds mvdb.dll and the test programs for Windows with MinGW-w64
# and runs them under Wine, each suite twice: with the Western code page
# (1252) and with the Japanese one (932).
#
# Two builds of the same sources, each built once:
#   build-win ($MVDB_WIN_BUILD), 32-bit: the shipped mvdb.dll. Its tables
#     are checked, and the library's suite, the crash suite and the C
#     caller's calling-convention and layout test run on it under 32-bit
#     Wine: natively where the kernel executes 32-bit programs, otherwise
#     under qemu-i386 in a private namespace (scripts/emulation.sh), where
#     the 32-bit processes cost several times their native time.
#   build-win64 ($MVDB_WIN64_BUILD), 64-bit, under 64-bit Wine at native
#     speed: the same suites once more (what the 32-bit runs are checked
#     against), and the tool's suite, the tool under Wine and the Windows
#     install (scripts/wine-tool.sh, scripts/package-tests.sh windows).
#     Where 32-bit programs run natively, the tool's suite and those checks
#     run on the 32-bit build instead.
# Each build folder holds GoogleTest built for Windows, private Wine
# prefixes and the Japanese locale when the system lacks it. The log says
# which suite ran on which build, and how long each step took.
#
# Needs: cmake, g++-mingw-w64-i686 and g++-mingw-w64-x86-64, wine, wine32 and
# wine64, qemu-user-static where the kernel lacks 32-bit support, the
# googletest sources in /usr/src/googletest, and the locales package. Runs
# without X.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
gtest_src=${GTEST_SOURCE:-/usr/src/googletest}

. "$top/scripts/wine-env.sh"
. "$top/scripts/emulation.sh"

# build_windows <build folder> <i686|x86_64> [target...]: GoogleTest for
# Windows, then the library, the tool and the tests (or the targets named).
build_windows() {
  local build=$1 arch=$2
  shift 2
  local targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  local toolchain=$top/cmake/mingw-w64-$arch.cmake
  local gtest_prefix=$build/wine-tools/googletest
  for tool in cmake "$arch-w64-mingw32-g++-posix" "$arch-w64-mingw32-objdump"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool is missing (Debian: apt-get install cmake g++-mingw-w64-${arch//_/-} binutils-mingw-w64-${arch//_/-})" >&2
      exit 1
    fi
  done
  if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "== GoogleTest for $arch Windows from $gtest_src"
    # gtest_disable_pthreads: GoogleTest then uses Windows threads directly.
    cmake -S "$gtest_src" -B "$build/wine-tools/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" \
      -Dgtest_disable_pthreads=ON -DBUILD_GMOCK=OFF >/dev/null
    cmake --build "$build/wine-tools/googletest-build" -j "$jobs" >/dev/null
    cmake --install "$build/wine-tools/googletest-build" >/dev/null
  fi
  echo "== $build: configure and build ($arch${*:+: $*})"
  cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$gtest_prefix" \
    -DCMAKE_BUILD_TYPE=Release -DMVDB_BUILD_BENCH=OFF -DMVDB_BUILD_TESTS=ON $MVDB_UNITY_ARGS >/dev/null
  cmake --build "$build" -j "$jobs" "${targets[@]}"
  OBJDUMP=$arch-w64-mingw32-objdump "$top/scripts/check-dll.sh" "$build/mvdb.dll"
}

build32=${MVDB_WIN_BUILD:-$top/build-win}
build64=${MVDB_WIN64_BUILD:-$top/build-win64}
# The programs that need 32 bits to show what only 32 bits can break.
library_suites='^(mvdb_tests|mvdb_crash_tests|mvdb_abi_test)$'

step_start=$SECONDS
took() { echo "== ($(( SECONDS - step_start )) s)"; step_start=$SECONDS; }

runner32=$(i386_runner)
if [ "$runner32" = native ]; then
  build_windows "$build32" i686
  tool_build=$build32
else
  build_windows "$build32" i686 mvdb mvdb_cli mvdb_tests mvdb_crash_tests mvdb_abi_test
  tool_build=$build64
fi
took
if [ "$tool_build" = "$build64" ]; then
  build_windows "$build64" x86_64
else
  # The tool's suite, the tool and the install run on the 32-bit build.
  build_windows "$build64" x86_64 mvdb mvdb_tests mvdb_crash_tests mvdb_abi_test
fi
took

# The suites run side by side, as many at once as there are processors:
# each suite is one Wine process at a time, and each code page has a Wine
# prefix (its own registry, mutexes and temporary folder) of its own. Each
# suite's log is printed whole when it ends.
logs=$(mktemp -d)
failed=()
queued=()
declare -A suite32=()
# suite <build> <bits> <how> <code page> <ctest -R pattern>: queues a suite
# (its fields joined by tabs: the runner's description holds spaces, and
# the patterns hold '|').
suite() {
  local IFS=$'\t'
  queued+=("$*")
}
run_one() {
  local build=$1 bits=$2 how=$3 codepage=$4 pattern=$5 began=$SECONDS status=0
  echo "== $(basename "$build") ($bits-bit mvdb.dll, $bits-bit Wine, $how), code page $codepage: $pattern"
  if [ "$bits" = 32 ]; then
    run_32bit "$top/scripts/wine-suite.sh" "$build" "$codepage" -R "$pattern" || status=$?
  else
    "$top/scripts/wine-suite.sh" "$build" "$codepage" -R "$pattern" || status=$?
  fi
  echo "== ($(( SECONDS - began )) s)"
  return $status
}
run_queued() {
  local names=() index=0
  for entry in "${queued[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    local fields
    IFS=$'\t' read -r -a fields <<<"$entry"
    (run_one "${fields[@]}" >"$logs/$index.log" 2>&1 && echo 0 >"$logs/$index.status" || echo 1 >"$logs/$index.status") &
    names[index]=$entry
    index=$((index + 1))
  done
  wait
  for ((i = 0; i < index; i++)); do
    cat "$logs/$i.log"
    IFS=$'\t' read -r -a parts <<<"${names[i]}"
    [ "$(cat "$logs/$i.status")" = 0 ] || failed+=("$(basename "${parts[0]}") ${parts[1]}-bit")
  done
  queued=()
}

if [ -n "$runner32" ]; then
  pattern32=$library_suites
  [ "$runner32" != native ] || pattern32=.
  for codepage in 1252 932; do suite32[$codepage]="$build32"$'\t'32$'\t'"$runner32"$'\t'$codepage$'\t'"$pattern32"; done
else
  echo "== neither the kernel nor qemu-i386 (Debian: qemu-user-static; Linux 6.7 or later) runs 32-bit programs:"
  echo "== the 32-bit DLL is built and checked, and the Windows suites run on the 64-bit build only"
  tool_build=$build64
fi
# The crash suite's workloads hold no text outside ASCII: on the 64-bit
# build, which runs at native speed and serves as the reference, it runs in
# code page 1252 only.
pattern64=.
pattern64_932='^(mvdb_tests|mvdb_abi_test|mvdb_tool_tests)$'
if [ "$tool_build" != "$build64" ]; then
  pattern64=$library_suites
  pattern64_932='^(mvdb_tests|mvdb_abi_test)$'
fi
# Two suites of one build never run at once (the library's tests share the
# folder beside the test program): each round runs one code page on both.
for codepage in 1252 932; do
  [ -z "${suite32[$codepage]:-}" ] || queued+=("${suite32[$codepage]}")
  pattern=$pattern64
  [ "$codepage" = 1252 ] || pattern=$pattern64_932
  suite "$build64" 64 native "$codepage" "$pattern"
  run_queued
done
took

if [ ${#failed[@]} -ne 0 ]; then
  echo "== Wine suites failed: ${failed[*]}" >&2
  exit 1
fi
echo "== the tool and the install under Wine: $(basename "$tool_build")"
"$top/scripts/wine-tool.sh" "$tool_build"
"$top/scripts/package-tests.sh" windows "$tool_build"
took
echo "== Wine suites passed"
