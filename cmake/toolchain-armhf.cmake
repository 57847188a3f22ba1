# Cross-building for armhf (32-bit Raspberry Pi OS on older boards, Debian
# armhf: ARMv7 with hardware floating point):
#   tools/install-dependencies cross
#   cmake -S . -B build-armhf --toolchain cmake/toolchain-armhf.cmake
set(HARBOR_TARGET_TRIPLET arm-linux-gnueabihf)
set(HARBOR_TARGET_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
