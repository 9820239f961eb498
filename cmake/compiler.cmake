# The language, the build type and the warnings of every C++ program built
# here: the program's build and the host tools' (tools/CMakeLists.txt).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# An optimised build unless told otherwise; -O2 as distributions build, for
# a smaller program (and GCC 12 warns falsely about std::string at -O3).
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
# In a browser the program is downloaded before it runs: optimised for size.
if(EMSCRIPTEN)
  string(REPLACE "-O2" "-Oz" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
endif()

# Warnings as errors, for the project's own sources (added by each build
# where they apply: after GoogleTest's sources, which are not held to them).
set(WINGDESK_WARNING_OPTIONS -Wall -Wextra -Werror -Wshadow -Wformat=2)
