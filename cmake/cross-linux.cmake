# Cross-building for another Linux machine with Debian's cross compiler,
# the target's libraries unpacked by tools/cross-sysroot into
# WINGDESK_SYSROOT, the programs run here under qemu's user mode. Included
# by the toolchain file of each machine, which sets WINGDESK_CROSS_TRIPLET
# and WINGDESK_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${WINGDESK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${WINGDESK_CROSS_TRIPLET}-g++)
# The sysroot's path reaches CMake's own test compiles too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WINGDESK_SYSROOT)
if(NOT WINGDESK_SYSROOT)
  message(FATAL_ERROR "WINGDESK_SYSROOT: the folder of the target's libraries (tools/cross-sysroot)")
endif()

set(CMAKE_FIND_ROOT_PATH ${WINGDESK_SYSROOT} /usr/${WINGDESK_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${WINGDESK_CROSS_TRIPLET})

# Headers and pkg-config files from the sysroot only; the libraries found
# there at link time and, through the run path, under qemu.
set(libs ${WINGDESK_SYSROOT}/usr/lib/${WINGDESK_CROSS_TRIPLET})
set(base_libs ${WINGDESK_SYSROOT}/lib/${WINGDESK_CROSS_TRIPLET})
set(CMAKE_CXX_FLAGS_INIT "-isystem ${WINGDESK_SYSROOT}/usr/include")
set(CMAKE_C_FLAGS_INIT "-isystem ${WINGDESK_SYSROOT}/usr/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${libs} -L${base_libs} -Wl,-rpath-link,${libs}:${base_libs}")
# The run path to the sysroot for the tests under qemu; not in a program
# built to be installed on the target (WINGDESK_CROSS_RUNPATH OFF).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WINGDESK_CROSS_RUNPATH)
if(NOT DEFINED WINGDESK_CROSS_RUNPATH OR WINGDESK_CROSS_RUNPATH)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath,${libs}:${base_libs}")
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${libs}/pkgconfig:${WINGDESK_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${WINGDESK_SYSROOT})

# The tests run the programs under qemu, with the target's C library.
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINGDESK_QEMU} -L /usr/${WINGDESK_CROSS_TRIPLET})
