# The download for Windows players (make windows-dist): the stripped
# wingdesk.exe, README.txt and LICENSE.txt with Windows line ends, in
# wingdesk-<version>-windows-x64.zip in the build directory, the same bytes
# from the same sources (tools/dist-zip; no time stamp in the program).
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
string(REPLACE " " "-" WINGDESK_ZIP_VERSION "${WINGDESK_VERSION}")
set(WINGDESK_ZIP ${CMAKE_BINARY_DIR}/wingdesk-${WINGDESK_ZIP_VERSION}-windows-x64.zip)
set(WINGDESK_DIST_DIR ${CMAKE_BINARY_DIR}/dist)

find_program(WINGDESK_ZIP_PROGRAM zip REQUIRED)
find_program(WINGDESK_STRIP NAMES ${CMAKE_STRIP} x86_64-w64-mingw32-strip REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt ${CMAKE_BINARY_DIR}/dist-text/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/dist-text/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

# Made on every build: its members' time is the commit's, which changes
# without a file the build knows of changing.
add_custom_target(windows_zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${WINGDESK_DIST_DIR} ${WINGDESK_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WINGDESK_DIST_DIR}
  # strip writes the time into the program's header unless told one: none,
  # as the linker left it.
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
          ${WINGDESK_STRIP} -o ${WINGDESK_DIST_DIR}/wingdesk.exe $<TARGET_FILE:wingdesk>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/dist-text/README.txt ${CMAKE_BINARY_DIR}/dist-text/LICENSE.txt
          ${WINGDESK_DIST_DIR}
  COMMAND ${CMAKE_SOURCE_DIR}/tools/dist-zip ${WINGDESK_ZIP} ${WINGDESK_DIST_DIR} LICENSE.txt README.txt wingdesk.exe
  DEPENDS wingdesk ${CMAKE_BINARY_DIR}/dist-text/README.txt ${CMAKE_BINARY_DIR}/dist-text/LICENSE.txt
  BYPRODUCTS ${WINGDESK_ZIP}
  COMMENT "The Windows download: ${WINGDESK_ZIP}"
  VERBATIM)
