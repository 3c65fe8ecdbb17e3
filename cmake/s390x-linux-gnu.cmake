# 64-bit IBM Z (Debian s390x), cross-built with clang and Debian's s390x-cross libraries
# (libc6-dev-s390x-cross, libstdc++-12-dev-s390x-cross, binutils-s390x-linux-gnu). It is
# big-endian, so its tests show that the little-endian BBS files are never read in the host's
# byte order. The binaries run on an amd64 host under qemu-user-static through binfmt_misc.
#   cmake -S . -B build/s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(TOLVANEX_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TOLVANEX_DEB_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/clang_cross.cmake)
