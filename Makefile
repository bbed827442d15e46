# SPDX-License-Identifier: MIT
# Thin wrapper over CMake. `make run` and `make test` do all set-up on a fresh
# Debian machine (missing packages are installed first).
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
FILES      ?=
FUZZ_SECONDS ?= 300
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all deps configure build run test install package check-asan check-nogui fuzz bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAVONA_WERROR=ON

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Relative FILES are taken from where make runs (the program itself takes
# relative names from its own folder).
run: build
	$(BUILD)/bin/MOSK $(abspath $(FILES))

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Programs, libraries, plug-ins, menu entries, icons and manual pages under
# PREFIX (staged under DESTDIR when set).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package (build/pavona_<version>_<arch>.deb) whose dependencies are
# worked out from the programs.
package: build
	cd $(BUILD) && cpack -G DEB

# The console programs built without Qt (-DPAVONA_BUILD_GUI=OFF), as on a
# server; CI builds them too.
NOGUI_BUILD ?= build-nogui
check-nogui: deps
	cmake -S . -B $(NOGUI_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAVONA_BUILD_GUI=OFF -DPAVONA_WERROR=ON
	cmake --build $(NOGUI_BUILD) -j $(JOBS) --target SifterPNG ZOVIR GLINT VELA_ARC KordoC
	$(NOGUI_BUILD)/bin/SifterPNG --version

SANE_TESTS := ^ScannerTests$$

check-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPAVONA_SANITIZE=ON -DPAVONA_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS) -E '$(SANE_TESTS)'
	# libsane and its backends keep buffers they never free and are unloaded
	# before the leak check, so their leaks cannot be told apart by name: the
	# scanner tests run with every other check but the leak check.
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS) -R '$(SANE_TESTS)'

# Coverage-guided fuzzing of the file readers (needs clang with libFuzzer).
# FUZZ_TARGETS picks the readers; each runs FUZZ_SECONDS seconds from its
# seeds in tests/data/<name>_seeds/.
FUZZ_TARGETS ?= bmp png jpeg gif jp2 pnm chunks ini
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAVONA_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t && \
	  $(FUZZ_BUILD)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 \
	      $(FUZZ_BUILD)/corpus/$$t tests/data/$${t}_seeds || exit 1; \
	done

# Benchmarks against peer tools, measured in one run (not part of the tests).
bench: build
	$(BUILD)/bin/bench_open
	$(BUILD)/bin/bench_open_memory
	$(BUILD)/bin/bench_glint
	$(BUILD)/bin/bench_count_colors
	$(BUILD)/bin/bench_quantize_peers
	$(BUILD)/bin/bench_quantize_memory
	$(BUILD)/bin/bench_png_compact
	$(BUILD)/bin/bench_resize_peers
	$(BUILD)/bin/bench_sifter_throughput
	$(BUILD)/bin/bench_web_kinds
	$(BUILD)/bin/bench_large_peers

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(NOGUI_BUILD)
