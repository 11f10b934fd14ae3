#!/usr/bin/env bash
# Builds mvdb and runs every test: the library built by clang with its
# lock annotations checked (thread-safety analysis), the native suite, the
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, the suite under
# ThreadSanitizer, the Windows builds (the shipped 32-bit mvdb.dll, its
# export and import tables, and a 64-bit build of the same sources) with
# their suites under Wine in code pages 1252 and 932, and the library's
# suite on a 32-bit Linux build; where the kernel cannot execute 32-bit
# programs, the 32-bit ones run under qemu-i386 in a private namespace
# (scripts/emulation.sh). Both native and Windows builds are installed and
# programs are built and run against the installs; last, the fuzz harnesses
# run for 15 seconds each. On a fresh
# Debian machine, run as root, it installs what is missing first.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)
# Every build of the test command compiles each target's sources in batches
# of 16 (a unity build), so GoogleTest's and the standard library's headers
# are parsed once a batch instead of once a file. The other scripts take
# the same arguments when run from here; run alone, they build file by file.
export MVDB_UNITY_ARGS=${MVDB_UNITY_ARGS-"-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16"}

# Each step's time, printed at the end (also when a step fails): the wall
# time, and the processor time of the processes it ran, which the other
# work on a shared machine changes less.
step_times=()
times_file=$(mktemp)
# Sets cpu to the processor seconds of this shell's finished children.
# `times` must run in this shell: in a pipe or $(...) it counts a subshell's.
cpu_now() {
  times >"$times_file"
  cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); print int(u[1] * 60 + u[2] + s[1] * 60 + s[2]) }' "$times_file")
}
timed() {
  local name=$1 began=$SECONDS cpu_began
  cpu_now
  cpu_began=$cpu
  shift
  "$@"
  cpu_now
  step_times+=("$(printf '%6d s %7d s  %s' $((SECONDS - began)) $((cpu - cpu_began)) "$name")")
}
print_times() {
  echo "== time of each step (wall, processor)"
  printf '%s\n' "${step_times[@]}"
  cpu_now
  printf '%6d s %7d s  in all\n' "$SECONDS" "$cpu"
  rm -f "$times_file"
}
trap print_times EXIT

timed "install what is missing" "$top/scripts/install-deps.sh"

run_suite() {
  local dir=$1 type=$2
  shift 2
  echo "== $dir: configure and build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" $MVDB_UNITY_ARGS "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $dir: test"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error
}

# clang checks the locks the library takes against their annotations and
# the documented lock order; a warning fails the build. Compiling is the
# test: the suites below run the code. The locks and their annotations are
# all in the library, so the library alone is compiled.
thread_safety() {
  echo "== build-clang: thread-safety analysis"
  # Only the warnings matter here: no debug information.
  cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMVDB_THREAD_SAFETY=ON -DMVDB_BUILD_BENCH=OFF -DMVDB_BUILD_TOOLS=OFF -DMVDB_BUILD_TESTS=OFF $MVDB_UNITY_ARGS >/dev/null
  cmake --build build-clang -j "$jobs" --target mvdb
}
timed "thread-safety analysis (clang, library)" thread_safety

# The sanitizer builds are unoptimised: they compile faster, and the
# sanitizers see more. The thread sanitizer runs the library's suite alone:
# the command-line tool is single-threaded but for `serve`, whose threads
# take turns on its one handle.
timed "native build and suites" run_suite build Release
timed "native install" "$top/scripts/package-tests.sh" native build
# Line tables (-g1) are all a sanitizer's report needs of the debug
# information, and cost a fraction of the whole.
line_tables=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
timed "AddressSanitizer build and suites" run_suite build-asan Debug "${line_tables[@]}" -DMVDB_SANITIZE=ON -DMVDB_BUILD_BENCH=OFF
timed "ThreadSanitizer build and suite" run_suite build-tsan Debug "${line_tables[@]}" -DMVDB_TSAN=ON -DMVDB_BUILD_BENCH=OFF -DMVDB_BUILD_TOOLS=OFF
timed "Windows builds and suites under Wine" "$top/scripts/wine-tests.sh"
timed "32-bit Linux build and suite" "$top/scripts/linux32-tests.sh"
# Each fuzz harness for a short, bounded time: five harnesses, 75 seconds in all.
timed "fuzz harnesses" "$top/scripts/fuzz.sh" 15

echo "== all suites passed"
