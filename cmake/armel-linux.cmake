# Every 32-bit Raspberry Pi, the Pi Zero and Pi 1 among them (ARMv6 with
# VFP), under Raspberry Pi OS 32-bit or Debian armhf or armel: the program
# linked statically against Debian's armel libraries (ARMv5, which run on
# ARMv6), so it needs nothing from the system it runs on.
#   tools/cross-sysroot armel DIR
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/armel-linux.cmake -DWINGDESK_SYSROOT=DIR ...
set(CMAKE_SYSTEM_PROCESSOR arm)
set(WINGDESK_CROSS_TRIPLET arm-linux-gnueabi)
# The Pi Zero's processor, the ARM1176, for the tests too.
set(WINGDESK_QEMU qemu-arm -cpu arm1176)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
# ARMv6 code in ARM state, floating point in VFP registers but passed as
# armel's calling convention has it. ARMv6 also makes the atomics the
# signal handlers read lock-free, which armel's ARMv5 default does not.
# (-Wno-psabi: GCC 7.1's change of the ARM calling convention matters
# only to code linked against older objects, and this program has none.)
string(APPEND CMAKE_CXX_FLAGS_INIT " -march=armv6 -marm -mfpu=vfp -mfloat-abi=softfp -Wno-psabi")
string(APPEND CMAKE_C_FLAGS_INIT " -march=armv6 -marm -mfpu=vfp -mfloat-abi=softfp")
