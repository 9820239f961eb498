# Compiler and linker flags by what the toolchain accepts, and the curses
# library by what the system offers: the same build on Linux, macOS and the
# BSDs.
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

option(WINGDESK_LIBCXX "Build with libc++ (and GoogleTest from its source with it)" OFF)
option(WINGDESK_STRICT_POSIX "Compile the program with nothing declared beyond POSIX.1-2008" OFF)
option(WINGDESK_STATIC "Link the program statically: the C library, libstdc++ and curses in it" OFF)

if(WINGDESK_LIBCXX)
  string(APPEND CMAKE_CXX_FLAGS " -stdlib=libc++")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -stdlib=libc++")
endif()

# The program's own sources with only POSIX.1-2008 declared: what macOS and
# the BSDs lack shows as an error here. The C++ library's headers need a few
# GNU declarations on glibc; strict-posix.h gives them those and nothing else.
set(WINGDESK_PROGRAM_OPTIONS "")
if(WINGDESK_STRICT_POSIX)
  set(WINGDESK_PROGRAM_OPTIONS -U_GNU_SOURCE -D_POSIX_C_SOURCE=200809L
      -include ${CMAKE_CURRENT_LIST_DIR}/strict-posix.h)
endif()

# Build paths kept out of the program (assertions, debug information), so
# that the same sources give the same bytes in any folder.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" WINGDESK_FILE_PREFIX_MAP)
if(WINGDESK_FILE_PREFIX_MAP)
  add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
endif()

# How the program is linked. By default no shared C++ runtime to load and
# relocate where the toolchain can link it in (GNU's libstdc++ outside
# macOS), for start-up time and memory; a distribution's package links the
# system's (WINGDESK_SHARED_LIBSTDCXX), which the distribution updates; the
# portable downloads link everything (WINGDESK_STATIC, with WINGDESK_ICONV
# off). Never a shared library the program does not call into (it uses the
# terminfo layer only).
option(WINGDESK_SHARED_LIBSTDCXX "Link the system's shared libstdc++ and libgcc, as a distribution's package does" OFF)
set(WINGDESK_PROGRAM_LINK_OPTIONS "")
if(WIN32)
  return() # Windows: linked statically, no curses
endif()
if(EMSCRIPTEN)
  return() # a browser: WebAssembly, no curses
endif()
check_cxx_source_compiles("#include <version>
#ifndef __GLIBCXX__
#error not libstdc++
#endif
int main() { return 0; }" WINGDESK_HAVE_LIBSTDCXX)
if(WINGDESK_STATIC)
  # The link map says what was linked in, and why (tools/check-static-program).
  list(APPEND WINGDESK_PROGRAM_LINK_OPTIONS -static LINKER:-Map=${CMAKE_BINARY_DIR}/wingdesk.map)
elseif(WINGDESK_HAVE_LIBSTDCXX AND NOT APPLE AND NOT WINGDESK_SHARED_LIBSTDCXX)
  check_linker_flag(CXX "-static-libstdc++;-static-libgcc" WINGDESK_LINKS_STATIC_LIBSTDCXX)
  if(WINGDESK_LINKS_STATIC_LIBSTDCXX)
    list(APPEND WINGDESK_PROGRAM_LINK_OPTIONS -static-libstdc++ -static-libgcc)
  endif()
endif()
check_linker_flag(CXX "LINKER:--as-needed" WINGDESK_LINKER_AS_NEEDED) # not Apple's linker
if(WINGDESK_LINKER_AS_NEEDED)
  list(APPEND WINGDESK_PROGRAM_LINK_OPTIONS LINKER:--as-needed)
endif()

# The usual hardening of a distribution's programs, in optimised builds that
# are not instrumented.
if(NOT WINGDESK_SANITIZE AND NOT WINGDESK_FUZZ)
  add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>
                      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
  check_linker_flag(CXX "LINKER:-z,relro,-z,now" WINGDESK_LINKER_RELRO)
  if(WINGDESK_LINKER_RELRO)
    list(APPEND WINGDESK_PROGRAM_LINK_OPTIONS LINKER:-z,relro,-z,now)
  endif()
endif()

# Curses, for its terminfo layer: ncursesw, then ncurses, by pkg-config, and
# else whatever CMake's own search finds (the system curses of macOS and the
# BSDs).
# WINGDESK_SYSTEM_CURSES: a curses without tiparm and the wide-character
# functions, as macOS's own is; on Linux ncurses' narrow library stands in
# for it, with tparm in place of tiparm.
option(WINGDESK_SYSTEM_CURSES "Build against a curses without tiparm and wide functions (ncurses' narrow library)" OFF)
add_library(wingdesk_curses INTERFACE)
find_package(PkgConfig QUIET)
if(WINGDESK_SYSTEM_CURSES)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(NCURSES QUIET IMPORTED_TARGET ncurses)
  endif()
  target_compile_definitions(wingdesk_curses INTERFACE WINGDESK_NO_TIPARM=1)
elseif(PKG_CONFIG_FOUND)
  pkg_check_modules(NCURSESW QUIET IMPORTED_TARGET ncursesw)
  if(NOT NCURSESW_FOUND)
    pkg_check_modules(NCURSES QUIET IMPORTED_TARGET ncurses)
  endif()
endif()
if(WINGDESK_STATIC AND (NCURSESW_FOUND OR NCURSES_FOUND))
  # The static libraries with those they need in turn (libtinfo).
  if(NCURSESW_FOUND)
    target_include_directories(wingdesk_curses INTERFACE ${NCURSESW_STATIC_INCLUDE_DIRS})
    target_link_libraries(wingdesk_curses INTERFACE ${NCURSESW_STATIC_LDFLAGS})
  else()
    target_include_directories(wingdesk_curses INTERFACE ${NCURSES_STATIC_INCLUDE_DIRS})
    target_link_libraries(wingdesk_curses INTERFACE ${NCURSES_STATIC_LDFLAGS})
  endif()
elseif(NCURSESW_FOUND)
  target_link_libraries(wingdesk_curses INTERFACE PkgConfig::NCURSESW)
elseif(NCURSES_FOUND)
  target_link_libraries(wingdesk_curses INTERFACE PkgConfig::NCURSES)
else()
  find_package(Curses REQUIRED)
  target_include_directories(wingdesk_curses INTERFACE ${CURSES_INCLUDE_DIRS})
  target_link_libraries(wingdesk_curses INTERFACE ${CURSES_LIBRARIES})
endif()
