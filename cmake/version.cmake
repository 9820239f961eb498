# The version as the program gives it ("1.00 beta"), from src/version.h.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/version.h version_line REGEX "^#define WINGDESK_VERSION ")
string(REGEX REPLACE "^#define WINGDESK_VERSION \"([^\"]+)\".*" "\\1" WINGDESK_VERSION "${version_line}")
# The project's home, as the packages name it.
set(WINGDESK_HOMEPAGE "https://wingdesk.example.org/")
