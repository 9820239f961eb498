# WINGDESK: build, test, demo and install.
BUILD   ?= build
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# Debian packages the build and the tests need; the benchmark adds its peers.
PACKAGES       = cmake make g++ pkg-config libncurses-dev libgtest-dev libvterm-dev man-db
BENCH_PACKAGES = dialog whiptail
FUZZ_PACKAGES  = clang libclang-rt-14-dev
# The Windows build: the mingw-w64 cross compiler, GoogleTest's sources, and
# wine to run the tests.
WINDOWS_PACKAGES = cmake make mingw-w64 googletest wine wine64 bsdutils

.PHONY: all build test demo install bench sanitize clang fuzz deps clean windows windows-test

all: build

deps:
	@tools/ensure-packages $(PACKAGES)

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A fresh demo directory every time, so the demo never damages anything.
demo: build
	rm -rf $(BUILD)/demo
	$(BUILD)/mkdemo $(BUILD)/demo
	cd $(BUILD)/demo && ../wingdesk

install: build
	install -d $(DESTDIR)$(PREFIX)/bin
	install -m 755 $(BUILD)/wingdesk $(DESTDIR)$(PREFIX)/bin/wingdesk

bench: deps
	@tools/ensure-packages $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target menubench
	$(BUILD)/menubench

sanitize: deps
	cmake -S . -B build-asan -DWINGDESK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The same build and tests with Clang, which must build it as GCC does.
clang: deps
	@tools/ensure-packages $(FUZZ_PACKAGES)
	CXX=clang++ cmake -S . -B build-clang >/dev/null
	cmake --build build-clang -j $(JOBS)
	cd build-clang && ctest --output-on-failure -j $(JOBS)

FUZZ_SECONDS ?= 60
fuzz: deps
	@tools/ensure-packages $(FUZZ_PACKAGES)
	CXX=clang++ cmake -S . -B build-fuzz -DWINGDESK_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	tools/run-fuzzers build-fuzz $(FUZZ_SECONDS)

# wingdesk.exe for the Windows console, cross-built: build-win/wingdesk.exe.
WINDOWS_BUILD ?= build-win
windows:
	@tools/ensure-packages $(WINDOWS_PACKAGES)
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS) >/dev/null
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The Windows tests under wine. WINE_USER runs them as that user when make
# runs as root: wine ignores read-only files for root.
WINE_USER ?=
windows-test: windows
	tools/wine-tests $(WINDOWS_BUILD) $(WINE_USER)

clean:
	rm -rf $(BUILD) build-asan build-clang build-fuzz $(WINDOWS_BUILD)
