#!/usr/bin/env bash
# Builds the library and its suite for 32-bit x86 Linux (gcc -m32 from
# g++-multilib, cmake/linux-i686.cmake) and runs the suite in code pages
# 1252 and 932: natively where the kernel executes 32-bit programs,
# otherwise under qemu-i386 in a private namespace (scripts/emulation.sh).
# 32-bit pointers, size_t and file offsets, as on the small boards a home
# server runs on; the 64-bit suites cannot see what they break.
#   scripts/linux32-tests.sh      (build folder: build-linux32 or $MVDB_LINUX32_BUILD)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
gtest_src=${GTEST_SOURCE:-/usr/src/googletest}
build=${MVDB_LINUX32_BUILD:-$top/build-linux32}
toolchain=$top/cmake/linux-i686.cmake

. "$top/scripts/emulation.sh"

runner=$(i386_runner)
if [ -z "$runner" ]; then
  echo "== SKIPPED the 32-bit Linux suite: neither the kernel nor qemu-i386 (Debian: qemu-user-static;" \
    "Linux 6.7 or later for a private binfmt_misc) runs 32-bit programs here"
  exit 0
fi
if ! echo 'int main(void) { return 0; }' | gcc -m32 -x c - -o /dev/null 2>/dev/null; then
  echo "gcc cannot build 32-bit programs (Debian: apt-get install g++-multilib)" >&2
  exit 1
fi

gtest_prefix=$build/googletest
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for 32-bit Linux from $gtest_src"
  cmake -S "$gtest_src" -B "$build/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$build/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
fi

echo "== $build: configure and build (i686 Linux: mvdb_tests)"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$gtest_prefix" \
  -DCMAKE_BUILD_TYPE=Release -DMVDB_BUILD_TOOLS=OFF -DMVDB_BUILD_BENCH=OFF -DMVDB_INSTALL=OFF $MVDB_UNITY_ARGS >/dev/null
cmake --build "$build" -j "$jobs" --target mvdb_tests
echo "== ($SECONDS s since the start)"

failed=()
for codepage in 1252 932; do
  echo "== $(basename "$build") (32-bit Linux, $runner), code page $codepage: mvdb_tests"
  if ! (cd "$build/tests" && run_32bit env MVDB_CODEPAGE=$codepage ./mvdb_tests --gtest_brief=1); then
    failed+=("$codepage")
  fi
  echo "== ($SECONDS s since the start)"
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "== the 32-bit Linux suite failed in code page ${failed[*]}" >&2
  exit 1
fi
echo "== the 32-bit Linux suite passed"
