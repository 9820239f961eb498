# WINGDESK: build, demo, install, package and test.
BUILD   ?= build
PREFIX  ?= /usr/local
# The processors this process may run on (nproc honours CPU affinity, as
# under taskset), else those online, else 2.
JOBS    ?= $(shell nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# What each step needs, as tools/ensure-packages names it; it checks each by
# running it and says how to install what is missing.
BUILD_NEEDS   = cmake c++20 curses
TEST_NEEDS    = $(BUILD_NEEDS) tic gtest vterm man ps
BENCH_NEEDS   = $(TEST_NEEDS) dialog whiptail
CLANG_NEEDS   = $(TEST_NEEDS) clang-rt
LIBCXX_NEEDS  = $(TEST_NEEDS) libcxx gtest-source
PACKAGE_NEEDS = $(BUILD_NEEDS) dpkg-dev
FORMAT_NEEDS  = clang-format
# The Windows build: the mingw-w64 cross compiler, GoogleTest's sources, and
# wine to run the tests.
WINDOWS_NEEDS = cmake mingw gtest-source wine script
# The Windows download: the cross compiler alone.
WINDOWS_DIST_NEEDS = cmake mingw
# The ARM builds: Debian's cross compiler and qemu's user mode; the target's
# libraries come from its Debian packages (tools/cross-sysroot).
CROSS_NEEDS   = cmake tic ps

# The browser build: emscripten, and the VGA font turned into the page's
# glyphs by a tool built with FreeType; its test drives Chromium and Firefox
# with puppeteer-core from npm, against the terminal build's saves.
WEB_NEEDS      = cmake emscripten freetype fonts-pc
WEB_TEST_NEEDS = $(WEB_NEEDS) $(BUILD_NEEDS) npm chromium firefox script

.PHONY: all build test demo install package package-check bench history-trials sanitize clang libcxx posix fuzz clean \
        windows windows-test windows-dist windows-dist-check format format-check cross-armhf cross-arm64 \
        web web-serve web-test

all: build

# The program and the demo generator only; the tests are built by `make test`.
build:
	@tools/ensure-packages $(BUILD_NEEDS)
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target wingdesk mkdemo

test:
	@tools/ensure-packages $(TEST_NEEDS)
	cmake -S . -B $(BUILD) -DWINGDESK_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A fresh demo directory every time, so the demo never damages anything.
demo: build
	rm -rf $(BUILD)/demo
	$(BUILD)/mkdemo $(BUILD)/demo
	cd $(BUILD)/demo && ../wingdesk

# The stripped program, its manual page, README and LICENSE (PREFIX and
# DESTDIR honoured).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# The Debian package, in build-package/.
package:
	@tools/ensure-packages $(PACKAGE_NEEDS)
	cmake -S . -B build-package -DWINGDESK_DEBIAN_LAYOUT=ON -DWINGDESK_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack >/dev/null
	@ls build-package/*.deb

# The package as Debian's checker sees it: no errors.
package-check: package
	@tools/ensure-packages lintian
	lintian --fail-on error --display-info build-package/*.deb

bench:
	@tools/ensure-packages $(BENCH_NEEDS)
	cmake -S . -B $(BUILD) -DWINGDESK_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target menubench lockbench
	$(BUILD)/menubench
	$(BUILD)/lockbench

# Trials of the campaign history against signals and a second program, at
# random moments: TRIALS of each kind; SEED repeats an earlier run.
TRIALS ?= 40
SEED   ?=
history-trials:
	@tools/ensure-packages $(TEST_NEEDS)
	cmake -S . -B $(BUILD) -DWINGDESK_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target historytrials
	$(BUILD)/historytrials $(TRIALS) $(SEED)

sanitize:
	@tools/ensure-packages $(TEST_NEEDS)
	cmake -S . -B build-asan -DWINGDESK_TESTS=ON -DWINGDESK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The same build and tests with Clang, which must build it as GCC does.
clang:
	@CXX=clang++ tools/ensure-packages $(CLANG_NEEDS)
	CXX=clang++ cmake -S . -B build-clang -DWINGDESK_TESTS=ON >/dev/null
	cmake --build build-clang -j $(JOBS)
	cd build-clang && ctest --output-on-failure -j $(JOBS)

# Clang with libc++, the standard library of macOS and the BSDs, and
# GoogleTest built from source with it.
libcxx:
	@CXX=clang++ tools/ensure-packages $(LIBCXX_NEEDS)
	CC=clang CXX=clang++ cmake -S . -B build-libcxx -DWINGDESK_TESTS=ON -DWINGDESK_LIBCXX=ON >/dev/null
	cmake --build build-libcxx -j $(JOBS)
	cd build-libcxx && ctest --output-on-failure -j $(JOBS)

# The program compiled with nothing but POSIX.1-2008 declared, as on a
# system without the GNU extensions.
posix:
	@tools/ensure-packages $(BUILD_NEEDS)
	cmake -S . -B build-posix -DWINGDESK_STRICT_POSIX=ON >/dev/null
	cmake --build build-posix -j $(JOBS) --target wingdesk mkdemo

# The fuzz targets, JOBS at a time, each for FUZZ_SECONDS from its seeds;
# first the runner itself checked against stand-in targets.
FUZZ_SECONDS ?= 60
fuzz:
	@CXX=clang++ tools/ensure-packages $(CLANG_NEEDS)
	CXX=clang++ cmake -S . -B build-fuzz -DWINGDESK_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	tests/tools/check-run-fuzzers .
	tools/run-fuzzers build-fuzz $(FUZZ_SECONDS) $(JOBS)

# wingdesk.exe for the Windows console, cross-built, with its tests:
# build-win/wingdesk.exe.
WINDOWS_BUILD ?= build-win
windows:
	@tools/ensure-packages $(WINDOWS_NEEDS)
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DWINGDESK_TESTS=ON \
	  $(CMAKE_FLAGS) >/dev/null
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The download for Windows players: wingdesk.exe alone (no tests, no
# GoogleTest), stripped, with README.txt and LICENSE.txt, in
# build-win/wingdesk-<version>-windows-x64.zip.
WINDOWS_DIST_BUILD ?= build-win-dist
windows-dist:
	@tools/ensure-packages $(WINDOWS_DIST_NEEDS)
	cmake -S . -B $(WINDOWS_DIST_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DWINGDESK_TESTS=OFF \
	  $(CMAKE_FLAGS) >/dev/null
	cmake --build $(WINDOWS_DIST_BUILD) -j $(JOBS) --target windows_zip
	@mkdir -p $(WINDOWS_BUILD)
	cp $(WINDOWS_DIST_BUILD)/wingdesk-*-windows-x64.zip $(WINDOWS_BUILD)/
	@ls $(WINDOWS_BUILD)/wingdesk-*-windows-x64.zip

# The download checked as a player gets it: its listing, line ends, imports.
windows-dist-check: windows-dist
	@tools/ensure-packages unzip
	tools/check-windows-dist $(WINDOWS_BUILD)/wingdesk-*-windows-x64.zip

# The Windows tests under wine. WINE_USER runs them as that user when make
# runs as root: wine ignores read-only files for root.
WINE_USER ?=
windows-test: windows
	tools/wine-tests $(WINDOWS_BUILD) $(WINE_USER)

# The program and its tests for 32- and 64-bit ARM Linux, cross-built in
# build-armhf/ and build-arm64/ and run under qemu's user mode: the unit and
# end-to-end tests and the manual page check, but the test of the last
# real-time signals, which qemu cannot deliver (and the check of
# tools/ensure-packages, which runs nothing built). CROSS_TESTS, a ctest
# regular expression, runs fewer.
CROSS_SKIPPED ?= Terminal\.RestoredWhenKilledByRealTimeSignal|ensure_packages
CROSS_TESTS   ?= .
cross-armhf cross-arm64: cross-%:
	@tools/ensure-packages $(CROSS_NEEDS) cross-$* qemu-$(subst armhf,arm,$*)
	tools/cross-sysroot $* build-$*/sysroot
	cmake -S . -B build-$* -DCMAKE_TOOLCHAIN_FILE=cmake/$*-linux.cmake -DWINGDESK_SYSROOT=$(CURDIR)/build-$*/sysroot \
	  -DWINGDESK_TESTS=ON >/dev/null
	cmake --build build-$* -j $(JOBS) --target wingdesk mkdemo unit_tests e2e_tests
	cd build-$* && ctest --output-on-failure -j $(JOBS) -R '$(CROSS_TESTS)' -E '$(CROSS_SKIPPED)'

# The page, the program as WebAssembly and the font, as static files for any
# HTTPS server: build-web/ (index.html, page.js, page.css, wingdesk.js,
# wingdesk.wasm, vga9x16.bin). Debian's emscripten runs its tools with node,
# whose modules (acorn) Debian keeps in /usr/share/nodejs.
WEB_BUILD ?= build-web
WEB_FONT  ?= /usr/share/fonts/pc/Px_IBM_VGA9.ttf
WEB_PORT  ?= 8080
WEB_ENV    = NODE_PATH=/usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))
web:
	@tools/ensure-packages $(WEB_NEEDS)
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) $(CMAKE_FLAGS) >/dev/null
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS) --target wingdesk
	$(CXX) -std=c++20 -O2 -Wall -Wextra -Werror -Wshadow -Wformat=2 -Iplatform tools/mkfont.cpp \
	  platform/cp437.cpp $$(pkg-config --cflags --libs freetype2) -o $(WEB_BUILD)/mkfont
	$(WEB_BUILD)/mkfont $(WEB_FONT) $(WEB_BUILD)/vga9x16.bin

# The page on this computer only, for a try: http://127.0.0.1:$(WEB_PORT)/
web-serve: web
	@echo "WINGDESK at http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C ends it)"
	cd $(WEB_BUILD) && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

# The program in headless Chromium and Firefox (Debian's), driven by
# puppeteer-core, beside the terminal build that makes the reference saves.
web-test: web build
	@tools/ensure-packages $(WEB_TEST_NEEDS)
	cd $(WEB_BUILD) && mkdir -p node && npm install --prefix node --no-audit --no-fund --loglevel=error \
	  puppeteer-core@25 >/dev/null
	NODE_PATH=$(WEB_BUILD)/node/node_modules node tests/web/web-test.js $(WEB_BUILD) $(BUILD)

# The sources' layout (.clang-format): checked, or applied to every file.
format-check:
	@tools/ensure-packages $(FORMAT_NEEDS)
	tools/check-format

format:
	@tools/ensure-packages $(FORMAT_NEEDS)
	tools/check-format --apply

clean:
	rm -rf $(BUILD) build-asan build-clang build-libcxx build-posix build-fuzz build-package $(WINDOWS_BUILD) $(WINDOWS_DIST_BUILD)
	rm -rf build-armhf build-arm64 $(WEB_BUILD)
