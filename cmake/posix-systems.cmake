# What the POSIX systems differ in, settled when the build is configured:
# 64-bit file offsets everywhere, iconv where it lies outside the C library,
# and tiparm where the curses has it.
if(WIN32)
  return()
endif()
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

# 64-bit file offsets and inode numbers on every system, the 32-bit ones
# included: without them readdir and fstat fail with EOVERFLOW on a file
# system whose numbers do not fit 32 bits. The file layer checks that
# off_t has them. time_t stays as the system has it.
add_compile_definitions(_FILE_OFFSET_BITS=64)

# iconv: in the C library on glibc and musl, a library of its own on macOS
# and some BSDs (libiconv). The character set layer uses it where found;
# without it (WINGDESK_ICONV off, as in a static build, where glibc's iconv
# would load its converters at run time) it has UTF-8, Latin-1 and ASCII.
option(WINGDESK_ICONV "Use the system's iconv for the codesets beyond UTF-8, Latin-1 and ASCII" ON)
if(WINGDESK_ICONV)
  find_package(Iconv)
endif()
add_library(wingdesk_iconv INTERFACE)
if(Iconv_FOUND)
  target_link_libraries(wingdesk_iconv INTERFACE Iconv::Iconv)
  target_compile_definitions(wingdesk_iconv INTERFACE WINGDESK_ICONV=1)
endif()

# tiparm (ncurses 5.9 and later, NetBSD's curses), else tparm with nine
# arguments as X/Open has it (older system curses).
function(wingdesk_check_tiparm curses_target)
  get_target_property(includes ${curses_target} INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(libraries ${curses_target} INTERFACE_LINK_LIBRARIES)
  cmake_push_check_state(RESET)
  if(includes)
    set(CMAKE_REQUIRED_INCLUDES ${includes})
  endif()
  if(libraries)
    set(CMAKE_REQUIRED_LIBRARIES ${libraries})
  endif()
  check_cxx_source_compiles("#include <curses.h>
#include <term.h>
int main() { return tiparm(\"%p1%d\", 1) != nullptr ? 0 : 1; }" WINGDESK_HAVE_TIPARM)
  cmake_pop_check_state()
  if(NOT WINGDESK_HAVE_TIPARM)
    target_compile_definitions(${curses_target} INTERFACE WINGDESK_NO_TIPARM=1)
  endif()
endfunction()
if(TARGET wingdesk_curses AND NOT WINGDESK_SYSTEM_CURSES)
  wingdesk_check_tiparm(wingdesk_curses)
endif()
