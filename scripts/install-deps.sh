#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are
# missing: the native tool chains (GCC, and clang for the lock analysis)
# and test libraries, the MinGW-w64 cross
# compiler, and Wine (32-bit, so the i386 architecture is added), GCC's
# 32-bit multilib and QEMU's user-mode emulators for the 32-bit runs. Does
# nothing when everything is present; needs root otherwise.
set -euo pipefail

# libsqlite3-dev: the peer of the benchmarks only; the library never uses it.
# libcpp-httplib-dev: the HTTP server of `mvdb serve` (the tool only); chromium,
# chromium-driver and python3-selenium: its browser test.
# clang builds the thread-safety check; with its run-time libraries (libFuzzer)
# it also builds the fuzz harnesses. strace and setpriv (util-linux) show
# that the tool's reading commands write, create and lock nothing.
native=(cmake g++ clang make pkg-config help2man libgtest-dev libgmock-dev googletest libbenchmark-dev libsqlite3-dev
  libcli11-dev nlohmann-json3-dev locales libclang-rt-14-dev strace util-linux
  libcpp-httplib-dev chromium chromium-driver python3-selenium)
# llvm-dlltool makes mvdb.lib; clang-cl and lld-link link a program against it as Microsoft's tools would.
windows=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32 llvm clang lld)
# Where the kernel cannot execute 32-bit programs the Windows tests run on a
# 64-bit build under 64-bit Wine.
windows64=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64)
# The 32-bit Linux build of the library (gcc -m32). Where the kernel cannot
# execute 32-bit programs, they (and 32-bit Wine with the shipped DLL) run
# under qemu-i386, registered only inside a private namespace
# (scripts/emulation.sh). QEMU before 8 reserves the guest's address space
# page by page, minutes for every Wine process; bookworm's is 7.2, so on
# bookworm that one package comes from bookworm-backports.
bits32=(g++-multilib qemu-user-static)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
qemu_recent() {
  installed qemu-user-static &&
    dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user-static)" ge 1:8
}

missing=()
for p in "${native[@]}" "${windows[@]}" "${windows64[@]}" "${bits32[@]}"; do
  if [ "$p" = qemu-user-static ]; then
    qemu_recent || missing+=("$p")
  else
    installed "$p" || missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "== installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
if [ "$codename" = bookworm ] && [[ " ${missing[*]} " == *" qemu-user-static "* ]]; then
  # Backports are never chosen unless a package is asked for from there by
  # name, as qemu-user-static is below; nothing else comes from them.
  if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm-backports' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' >/etc/apt/sources.list.d/mvdb-bookworm-backports.sources
  fi
  missing=("${missing[@]/#qemu-user-static/qemu-user-static/bookworm-backports}")
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
