# Builds for 32-bit x86 Linux with the host's GCC (Debian's g++-multilib):
# 32-bit pointers and size_t, as on the small ARM boards that run a home
# server, checked on a 64-bit machine.
#
#   cmake -S . -B build-linux32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
#
# Where the kernel cannot execute 32-bit programs, the test programs (and
# GoogleTest's listing of their tests at build time) start under qemu-i386.
# Packages listed in CMAKE_PREFIX_PATH (a 32-bit GoogleTest, say) are found;
# the host's 64-bit libraries are not.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)

set(CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

execute_process(COMMAND /lib/ld-linux.so.2 --version RESULT_VARIABLE MVDB_I386_NATIVE OUTPUT_QUIET ERROR_QUIET)
if(NOT MVDB_I386_NATIVE EQUAL 0)
  find_program(MVDB_QEMU_I386 NAMES qemu-i386-static qemu-i386)
  if(MVDB_QEMU_I386)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MVDB_QEMU_I386})
  endif()
endif()
