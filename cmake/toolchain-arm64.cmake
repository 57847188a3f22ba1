# Cross-building for arm64 (64-bit Raspberry Pi OS, Debian arm64):
#   tools/install-dependencies cross
#   cmake -S . -B build-arm64 --toolchain cmake/toolchain-arm64.cmake
set(HARBOR_TARGET_TRIPLET aarch64-linux-gnu)
set(HARBOR_TARGET_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
