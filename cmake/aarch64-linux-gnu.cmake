# 64-bit ARM (Debian arm64), cross-built with clang and Debian's arm64-cross libraries
# (libc6-dev-arm64-cross, libstdc++-12-dev-arm64-cross, binutils-aarch64-linux-gnu). The
# binaries run on an amd64 host under qemu-user-static through binfmt_misc.
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# C too: GoogleTest's own project enables it.
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The cross binutils (clang finds the linker itself); the error stop's addresses are
# named with the target's addr2line.
set(CMAKE_AR /usr/bin/aarch64-linux-gnu-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/aarch64-linux-gnu-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/aarch64-linux-gnu-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/aarch64-linux-gnu-objdump CACHE FILEPATH "")
set(CMAKE_ADDR2LINE /usr/bin/aarch64-linux-gnu-addr2line CACHE FILEPATH "")
# Tests run the binaries directly (binfmt_misc starts qemu); qemu finds the target's dynamic
# loader and libraries through QEMU_LD_PREFIX, which the tests' children inherit.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env QEMU_LD_PREFIX=/usr/aarch64-linux-gnu)
set(TOLVANEX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "")
set(TOLVANEX_DEB_ARCHITECTURE arm64)
