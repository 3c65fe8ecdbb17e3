# Shared by the toolchain files of the clang cross builds: the file that includes this sets
# TOLVANEX_CROSS_TRIPLE (Debian's multiarch name, which is also clang's target and the prefix of
# the cross binutils), CMAKE_SYSTEM_PROCESSOR, TOLVANEX_DEB_ARCHITECTURE and, where an RPM is
# made, TOLVANEX_RPM_ARCHITECTURE. Debian's cross packages for the triple must be installed:
# libc6-dev-ARCH-cross, libstdc++-12-dev-ARCH-cross and binutils-TRIPLE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${TOLVANEX_CROSS_TRIPLE})
# C too: GoogleTest's own project enables it.
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${TOLVANEX_CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${TOLVANEX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVANEX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The cross binutils (clang finds the linker itself); the error stop's addresses are
# named with the target's addr2line.
set(CMAKE_AR /usr/bin/${TOLVANEX_CROSS_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${TOLVANEX_CROSS_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/${TOLVANEX_CROSS_TRIPLE}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/${TOLVANEX_CROSS_TRIPLE}-objdump CACHE FILEPATH "")
set(CMAKE_ADDR2LINE /usr/bin/${TOLVANEX_CROSS_TRIPLE}-addr2line CACHE FILEPATH "")
# Tests run the binaries directly (binfmt_misc starts qemu); qemu finds the target's dynamic
# loader and libraries through QEMU_LD_PREFIX, which the tests' children inherit.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env QEMU_LD_PREFIX=/usr/${TOLVANEX_CROSS_TRIPLE})
# Debian's GoogleTest libraries are built for the host only: build it from its sources.
set(TOLVANEX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "")
