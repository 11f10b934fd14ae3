# Sourced by the test scripts: runs 32-bit x86 programs (the 32-bit Linux
# build, and 32-bit Wine with the shipped DLL) on any x86-64 Linux.
#
#   i386_runs_here        whether this process can start i386 programs now
#   i386_runner           how run_32bit runs them: "native", "qemu-i386
#                         <version>", or nothing when it cannot
#   run_32bit <command...>
#                         runs the command where i386 programs start: as it
#                         is when the kernel executes them; otherwise in a
#                         private user and mount namespace whose own
#                         binfmt_misc hands i386 programs to qemu-i386
#                         (user-mode emulation, Debian's qemu-user-static).
#                         Linux gives each user namespace its own binfmt_misc
#                         from 6.7 on; nothing outside the namespace changes,
#                         and no root is needed.

# The i386 dynamic loader runs as a program of its own: the cheapest probe.
i386_runs_here() {
  local loader
  for loader in /lib/ld-linux.so.2 /lib32/ld-linux.so.2; do
    [ -x "$loader" ] && "$loader" --version >/dev/null 2>&1 && return 0
  done
  return 1
}

i386_emulator() {
  command -v qemu-i386-static 2>/dev/null || true
}

i386_runner() {
  if i386_runs_here; then
    echo native
    return
  fi
  local qemu
  qemu=$(i386_emulator)
  [ -n "$qemu" ] || return 0
  if run_32bit true 2>/dev/null; then
    echo "qemu-i386 $("$qemu" --version | sed -n '1s/.*version \([^ ]*\).*/\1/p') (user-mode emulation)"
  fi
}

# The magic and mask are QEMU's own for i386 ELF programs (qemu-binfmt-conf.sh):
# executables and position-independent ones. Flag F opens the emulator at
# registration, so it serves in every mount namespace below.
run_32bit() {
  if i386_runs_here; then
    "$@"
    return
  fi
  local qemu
  qemu=$(i386_emulator)
  if [ -z "$qemu" ]; then
    echo "this kernel cannot execute 32-bit programs and qemu-i386 is missing (Debian: apt-get install qemu-user-static)" >&2
    return 1
  fi
  unshare --user --map-root-user --mount bash -c '
    set -e
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    printf "%s" ":qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$1:F" \
      >/proc/sys/fs/binfmt_misc/register
    shift
    exec "$@"' mvdb-i386 "$qemu" "$@"
}
