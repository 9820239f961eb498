# What `make install` puts in place, and the Debian package that `make
# package` makes of the same files with CPack.
include(GNUInstallDirs)

# The version as the program gives it ("1.00 beta") and as a package
# version orders it ("1.00~beta": a beta sorts before the release).
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
string(REPLACE " " "~" WINGDESK_PACKAGE_VERSION "${WINGDESK_VERSION}")

install(TARGETS wingdesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

option(WINGDESK_DEBIAN_LAYOUT "Install as a Debian package lays out its files" OFF)

# The shells' completions of the options and of the history's ids, the
# menu entry (the program in a terminal) and, where there is one, its icon.
set(share ${CMAKE_INSTALL_DATAROOTDIR})
install(FILES packaging/completion/wingdesk.bash DESTINATION ${share}/bash-completion/completions RENAME wingdesk)
if(WINGDESK_DEBIAN_LAYOUT)
  install(FILES packaging/completion/_wingdesk DESTINATION ${share}/zsh/vendor-completions)
else()
  install(FILES packaging/completion/_wingdesk DESTINATION ${share}/zsh/site-functions)
endif()
install(FILES packaging/completion/wingdesk.fish DESTINATION ${share}/fish/vendor_completions.d)
install(FILES packaging/wingdesk.desktop DESTINATION ${share}/applications)
set(WINGDESK_ICON "" CACHE FILEPATH "The menu entry's icon, a PNG of 256 by 256 pixels (none when empty)")
option(WINGDESK_DRAW_ICON "The menu entry's icons drawn from the VGA font's glyphs (FreeType and the font needed)" OFF)
if(WINGDESK_ICON)
  install(FILES ${WINGDESK_ICON} DESTINATION ${share}/icons/hicolor/256x256/apps RENAME wingdesk.png)
elseif(WINGDESK_DRAW_ICON)
  include(cmake/host_tools.cmake)
  install(FILES ${icons_dir}/wingdesk-256.png DESTINATION ${share}/icons/hicolor/256x256/apps RENAME wingdesk.png)
  install(FILES ${icons_dir}/wingdesk-48.png DESTINATION ${share}/icons/hicolor/48x48/apps RENAME wingdesk.png)
endif()

if(NOT WINGDESK_DEBIAN_LAYOUT)
  install(FILES wingdesk.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  return()
endif()

# The package: the manual page and the changelog compressed without a time
# stamp, so that the same sources give the same package; the licence as a
# machine-readable copyright file.
set(pkg ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${pkg})

file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^wingdesk \\(${WINGDESK_PACKAGE_VERSION}-([0-9]+)\\) ")
  message(FATAL_ERROR "packaging/changelog does not begin with wingdesk (${WINGDESK_PACKAGE_VERSION}-N)")
endif()
set(WINGDESK_PACKAGE_RELEASE ${CMAKE_MATCH_1})

find_program(GZIP gzip REQUIRED)
foreach(page wingdesk.1 packaging/changelog)
  get_filename_component(name ${page} NAME)
  add_custom_command(OUTPUT ${pkg}/${name}.gz
    COMMAND ${GZIP} -9n -c ${CMAKE_SOURCE_DIR}/${page} > ${pkg}/${name}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/${page} VERBATIM)
  list(APPEND compressed ${pkg}/${name}.gz)
endforeach()
add_custom_target(package_files ALL DEPENDS ${compressed})

# LICENSE, its notice and the permission text, in Debian's copyright format:
# the licence text indented by one blank, an empty line as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${license}")
set(copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]+\n\n" "" license_text "${license}")
string(STRIP "${license_text}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
file(WRITE ${pkg}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: wingdesk\n"
  "\n"
  "Files: *\n"
  "Copyright: ${copyright_holder}\n"
  "License: Expat\n"
  " ${license_text}\n")

install(FILES ${pkg}/wingdesk.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pkg}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog.Debian.gz)
install(FILES ${pkg}/copyright README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wingdesk)
set(CPACK_PACKAGE_VERSION ${WINGDESK_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "WINGDESK developers <wingdesk@example.org>")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${WINGDESK_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${WINGDESK_HOMEPAGE})
# The libraries' packages by dpkg-shlibdeps, which knows this machine's
# packages only; a cross-built package is given its Depends: those of the
# same program built here, as Debian's libraries have the same versions on
# every architecture (make release takes them from the amd64 package).
if(NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(WINGDESK_DEBIAN_DEPENDS "" CACHE STRING "The cross-built package's Depends")
  if(NOT WINGDESK_DEBIAN_DEPENDS)
    message(FATAL_ERROR "WINGDESK_DEBIAN_DEPENDS: a cross-built package's Depends (dpkg-deb -f NATIVE.deb Depends)")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${WINGDESK_DEBIAN_DEPENDS})
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "squadron editor for the flight simulation Falcon 3")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "WINGDESK edits the F/A-18 squadrons of the DOS flight simulation Falcon 3
in the game's own files, as DOSBox runs it: each squadron's duty roster of
30 pilots (names, ranks, skills, fatigue, status, medals, kills) and its
supply inventory. It sorts and prints the roster, prints the inventory and
writes the changes back in place, changing only the bytes it understands.

It is a full-screen terminal program in the colours of the DOS original.")
include(CPack)
