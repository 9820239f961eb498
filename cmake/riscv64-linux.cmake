# 64-bit RISC-V Linux (Debian riscv64), cross-built:
#   tools/cross-sysroot-source riscv64-linux-gnu DIR
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/riscv64-linux.cmake -DWINGDESK_SYSROOT=DIR ...
# Debian 12's archive has no riscv64 packages: ncurses comes built from its
# source package, GoogleTest from Debian's googletest sources with the
# tests, and there is no libvterm, so no end-to-end tests.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(WINGDESK_CROSS_TRIPLET riscv64-linux-gnu)
set(WINGDESK_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
