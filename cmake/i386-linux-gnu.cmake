# 32-bit x86 (Debian i386) with the host's g++ and its multilib run-time (g++-multilib). The
# binaries run natively on an amd64 host.
#   cmake -S . -B build/i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# C too: GoogleTest's own project enables it.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
# Debian's GoogleTest libraries are built for the host only: build it from its sources.
set(TOLVANEX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "")
# The architecture of the Debian package (dpkg's name for it).
set(TOLVANEX_DEB_ARCHITECTURE i386)
