# The tools that run on the building machine while a build for another one
# is made (tools/: mkfont, mkicons, mkdemo), built with the building
# machine's compiler as a project of their own; the VGA font's glyphs
# (vga9x16.bin, the target web_font) and every icon drawn from them, the
# page's and the Windows and desktop ones (icons/, WINGDESK_ICONS), which
# the browser's and Windows' builds use.
include(ExternalProject)
set(WINGDESK_WEB_FONT /usr/share/fonts/pc/Px_IBM_VGA9.ttf CACHE FILEPATH "The VGA font the page's glyphs come from")
set(host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
ExternalProject_Add(host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools
  BINARY_DIR ${host_tools_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_tools_dir}/mkfont ${host_tools_dir}/mkicons ${host_tools_dir}/mkdemo)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/vga9x16.bin
  COMMAND ${host_tools_dir}/mkfont ${WINGDESK_WEB_FONT} ${CMAKE_BINARY_DIR}/vga9x16.bin
  DEPENDS host_tools ${host_tools_dir}/mkfont ${WINGDESK_WEB_FONT}
  COMMENT "The page's font: vga9x16.bin"
  VERBATIM)
add_custom_target(web_font ALL DEPENDS ${CMAKE_BINARY_DIR}/vga9x16.bin)
set(icons_dir ${CMAKE_BINARY_DIR}/icons)
set(WINGDESK_ICONS ${icons_dir}/icon-192.png ${icons_dir}/icon-512.png ${icons_dir}/wingdesk-48.png
  ${icons_dir}/wingdesk-256.png ${icons_dir}/wingdesk.ico)
add_custom_command(OUTPUT ${WINGDESK_ICONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icons_dir}
  COMMAND ${host_tools_dir}/mkicons ${CMAKE_BINARY_DIR}/vga9x16.bin ${icons_dir}
  DEPENDS host_tools ${host_tools_dir}/mkicons ${CMAKE_BINARY_DIR}/vga9x16.bin
  COMMENT "The icons: icons/"
  VERBATIM)
add_custom_target(icons ALL DEPENDS ${WINGDESK_ICONS})
