# SPDX-License-Identifier: GPL-3.0-or-later
# Thin wrapper over CMake. `make run` and `make test` set up everything on a
# fresh Debian machine: missing packages are installed first.
BUILD      ?= build
BUILD_TYPE ?= Release
WERROR     ?= OFF
SANITIZE   ?= OFF
JOBS       ?= $(shell nproc)
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SMOKE ?= ON

PACKAGES := build-essential cmake ninja-build pkg-config \
            libgtest-dev libgmock-dev libbenchmark-dev libxxhash-dev libicu-dev libtbb-dev \
            qt6-base-dev qt6-base-dev-tools libgl-dev \
            xvfb xauth fonts-liberation imagemagick mawk gawk time clang libclang-rt-dev \
            desktop-file-utils qt6-gtk-platformtheme \
            help2man groff-base man-db bash-completion appstream dpkg-dev lintian \
            clang-format-14 libopenmpi-dev openmpi-bin
# One version of clang-format, so that what passes here passes in CI: each
# version lays some constructs out differently.
CLANG_FORMAT := clang-format-14
FORMAT_SOURCES = find engine filelist cli ui app mpi tests bench fuzz -name '*.cpp' -o -name '*.h'

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUILLMERE_WERROR=$(WERROR) \
               -DQUILLMERE_SANITIZE=$(SANITIZE)
# Fuzz targets: clang with coverage feedback and both sanitizers, no window.
FUZZ_CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
                    -DCMAKE_CXX_COMPILER=clang++ -DQUILLMERE_FUZZ=ON -DQUILLMERE_SANITIZE=ON \
                    -DQUILLMERE_GUI=OFF -DQUILLMERE_WERROR=$(WERROR)

.PHONY: all deps configure build test run cli-help screenshot format format-check clean \
        test-asan fuzz-build fuzz-smoke fuzz package package-check

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
ifeq ($(FUZZ_SMOKE),ON)
	$(MAKE) fuzz-smoke
endif
ifeq ($(SANITIZE),OFF)
	$(MAKE) package-check
endif

# The whole suite again, built with the address and undefined-behaviour
# sanitizers (CI runs it after make test).
test-asan:
	UBSAN_OPTIONS=print_stacktrace=1 $(MAKE) test BUILD=$(BUILD)-asan SANITIZE=ON \
	  BUILD_TYPE=RelWithDebInfo FUZZ_SMOKE=OFF

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) $(FUZZ_CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) --target fuzz_targets -j $(JOBS)

# A few seconds of every fuzz target; part of make test.
fuzz-smoke: fuzz-build
	cd $(FUZZ_BUILD) && ctest -L fuzz --output-on-failure -j $(JOBS)

# Long runs, one target after the other: FUZZ_RUNS executions (default ten
# million) or FUZZ_SECONDS seconds (default 3600) per target. See
# docs/reliability.md.
fuzz: fuzz-build
	fuzz/run_long.sh $(FUZZ_BUILD)

run: build
	@if [ ! -x $(BUILD)/bin/quillmere ]; then \
	  echo "The window program was not built (Qt 6 Widgets missing?); the command line is:"; \
	  $(BUILD)/bin/quillmere-cli --help; \
	elif [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): the window cannot open."; \
	  echo "Run 'make screenshot' for a picture of it, or use $(BUILD)/bin/quillmere-cli."; \
	  exit 1; \
	else \
	  $(BUILD)/bin/quillmere; \
	fi

# The Debian package, $(BUILD)/quillmere_<version>_<arch>.deb (CPack; see
# cmake/Install.cmake).
package: build
	cd $(BUILD) && cpack -G DEB

# The package shown to lintian, which must report no error; part of make
# test. What it still reports, and why: docs/packaging.md.
package-check: package
	tests/packaging/package_check.sh $(BUILD)

# Draws the window under a virtual X display to docs/window.png.
screenshot: build
	@mkdir -p docs
	xvfb-run -a -s "-screen 0 800x700x24" $(BUILD)/bin/quillmere-screenshot docs/window.png
	xvfb-run -a -s "-screen 0 800x700x24" $(BUILD)/bin/quillmere-screenshot --samples docs/window-samples.png
	@echo "Wrote docs/window.png and docs/window-samples.png"

format: deps
	$(FORMAT_SOURCES) | xargs $(CLANG_FORMAT) -i

# Part of CI: every source laid out as .clang-format says.
format-check: deps
	$(FORMAT_SOURCES) | xargs $(CLANG_FORMAT) --dry-run --Werror

clean:
	rm -rf $(BUILD)
