# The site as a server serves it, in BUILD_DIR/site/ and nothing else there:
# the page's files, the program, the font, the icons, the demo squadron, the
# web app manifest and the service worker, which caches the page's files
# under a version made from their contents (a new build, a new cache); and
# beside each file its .gz and .br copies for the server to send to
# browsers that accept them.
# Usage: cmake -DBUILD_DIR=... -DSOURCE_DIR=platform/web -P site.cmake
set(site ${BUILD_DIR}/site)
file(REMOVE_RECURSE ${site})
file(MAKE_DIRECTORY ${site})

# What the service worker keeps from the first visit on; the demo is kept
# once it has been fetched.
set(cached index.html page.js page.css wingdesk.js wingdesk.wasm vga9x16.bin manifest.webmanifest
  icon-192.png icon-512.png)
file(COPY ${BUILD_DIR}/index.html ${BUILD_DIR}/page.js ${BUILD_DIR}/page.css ${BUILD_DIR}/wingdesk.js
  ${BUILD_DIR}/wingdesk.wasm ${BUILD_DIR}/vga9x16.bin ${BUILD_DIR}/demo.bin ${BUILD_DIR}/icons/icon-192.png
  ${BUILD_DIR}/icons/icon-512.png ${SOURCE_DIR}/manifest.webmanifest DESTINATION ${site})

set(hashes "")
foreach(name ${cached} demo.bin)
  file(SHA256 ${site}/${name} hash)
  string(APPEND hashes "${hash} ${name}\n")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 version)
# The page under the folder's own address, as a player opens it.
set(list "")
foreach(name ${cached})
  if(name STREQUAL "index.html")
    set(name "./")
  endif()
  string(APPEND list "'${name}', ")
endforeach()
file(READ ${SOURCE_DIR}/service-worker.js worker)
string(REPLACE "@VERSION@" "${version}" worker "${worker}")
string(REPLACE "'@FILES@'" "${list}" worker "${worker}")
file(WRITE ${site}/service-worker.js "${worker}")

file(GLOB files RELATIVE ${site} ${site}/*)
foreach(name ${files})
  execute_process(COMMAND gzip -9 -n -k -f ${name} WORKING_DIRECTORY ${site} RESULT_VARIABLE gzip_status)
  execute_process(COMMAND brotli -f -q 11 -o ${name}.br ${name} WORKING_DIRECTORY ${site}
    RESULT_VARIABLE brotli_status)
  if(NOT gzip_status EQUAL 0 OR NOT brotli_status EQUAL 0)
    message(FATAL_ERROR "site: cannot compress ${name} (gzip and brotli make the copies)")
  endif()
endforeach()
