# 32-bit ARM with hardware floating point (Debian armhf, 32-bit Raspberry Pi OS), cross-built
# with clang and Debian's armhf-cross libraries (libc6-dev-armhf-cross,
# libstdc++-12-dev-armhf-cross, binutils-arm-linux-gnueabihf). The binaries run on an amd64
# host under qemu-user-static through binfmt_misc.
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(TOLVANEX_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TOLVANEX_DEB_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/clang_cross.cmake)
