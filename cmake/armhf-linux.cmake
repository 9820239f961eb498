# 32-bit ARM Linux (Raspberry Pi OS, Debian armhf), cross-built:
#   tools/cross-sysroot armhf DIR
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-linux.cmake -DWINGDESK_SYSROOT=DIR ...
set(CMAKE_SYSTEM_PROCESSOR arm)
set(WINGDESK_CROSS_TRIPLET arm-linux-gnueabihf)
set(WINGDESK_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
