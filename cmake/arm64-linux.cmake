# 64-bit ARM Linux (Raspberry Pi OS 64-bit, Debian arm64), cross-built:
#   tools/cross-sysroot arm64 DIR
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/arm64-linux.cmake -DWINGDESK_SYSROOT=DIR ...
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(WINGDESK_CROSS_TRIPLET aarch64-linux-gnu)
set(WINGDESK_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
