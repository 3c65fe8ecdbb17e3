# 64-bit ARM (Debian arm64), cross-built with clang and Debian's arm64-cross libraries
# (libc6-dev-arm64-cross, libstdc++-12-dev-arm64-cross, binutils-aarch64-linux-gnu). The
# binaries run on an amd64 host under qemu-user-static through binfmt_misc.
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(TOLVANEX_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOLVANEX_DEB_ARCHITECTURE arm64)
set(TOLVANEX_RPM_ARCHITECTURE aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/clang_cross.cmake)
