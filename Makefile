# WINGDESK: build, test, demo and install.
BUILD   ?= build
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# Debian packages the build and the tests need; the benchmark adds its peers.
PACKAGES       = cmake make g++ pkg-config ncurses-bin libncurses-dev libgtest-dev libvterm-dev
BENCH_PACKAGES = dialog whiptail
FUZZ_PACKAGES  = clang libclang-rt-14-dev

.PHONY: all build test demo install bench sanitize clang fuzz deps clean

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

clean:
	rm -rf $(BUILD) build-asan build-clang build-fuzz
