# Entry points for a fresh Debian 13, 12 or testing machine: `make run` plays, `make test`
# tests (`make test-release` only the Release suite, `make test-asan` only the sanitizers'),
# `make package` builds the Debian package.
# Each first installs the Debian packages it needs that are missing (with sudo when not
# root), and each has build trees of its own: build/ the game as a player builds it,
# build-test/, build-asan/ and build-fuzz/ the suites, build-deb/ the package.

RUN_PACKAGES     := cmake make g++ libsdl1.2-dev libsdl-ttf2.0-dev libx11-dev libxau-dev \
                    libxrandr-dev libxinerama-dev libx11-xcb-dev libxi-dev
PACKAGE_PACKAGES := $(RUN_PACKAGES) dpkg-dev
TEST_PACKAGES    := $(PACKAGE_PACKAGES) clang libclang-rt-dev libgtest-dev \
                    libbenchmark-dev xvfb libxtst-dev libxdamage-dev valgrind \
                    desktop-file-utils appstream xfonts-base pcf2bdf zlib1g-dev python3 \
                    git mmdebstrap lintian mandoc openbox xnest
# The desktop's own scale in the end-to-end tests: an XSETTINGS manager, and xrdb for the
# screen's resources.
TEST_PACKAGES    += xsettingsd x11-xserver-utils
# A Wayland desktop for the end-to-end tests: weston, headless, with its Xwayland.
TEST_PACKAGES    += weston xwayland
# The source layout check of the suite.
TEST_PACKAGES    += clang-format
JOBS ?= $(shell nproc)
PRESENT_FLAGS := --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: check
.PHONY: run build package test test-release test-asan test-fuzz release-suite build-test \
        build-asan build-fuzz bench measure measure-start screenshot icons deps-run deps-package \
        deps-test clean

run: build
	./build/gomoku

# Only the game: no tests, benchmarks or end-to-end programs.
build: deps-run
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGOMOKU_TESTS=OFF -DGOMOKU_BENCH=OFF
	cmake --build build -j $(JOBS)

# The Debian package, in build-deb/.
package: deps-package
	tools/build_deb.sh build-deb

# Everything: the Release suite, then the suite under the sanitizers, then the fuzzing, and
# last the proofs of the suite that could not run on this machine, with the reason, also
# when a later stage failed.
test: release-suite
	$(MAKE) --no-print-directory test-asan test-fuzz || { tests/report_not_run.sh build-test; exit 1; }
	@tests/report_not_run.sh build-test

# The Release suite of build-test/ alone, without the sanitizers and the fuzzing. CTEST_FLAGS,
# empty by default, go to its ctest: the fresh-system test's own run of the suite on a fresh
# system leaves itself out with -LE fresh.
CTEST_FLAGS ?=
test-release: release-suite
	@tests/report_not_run.sh build-test

# The suite's entries that cannot run on this machine (the fresh systems without root, sudo,
# mmdebstrap or namespaces) leave the reason in build-test/not-run/; a failing suite names
# them too.
release-suite: deps-test build-test
	rm -rf build-test/not-run
	cd build-test && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS) || \
	    { ../tests/report_not_run.sh .; exit 1; }

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer, less the slow entries and
# those that build, package or make systems: the second stage of `make test`, and what the
# fresh systems of 13 and testing run after the Release suite.
test-asan: build-asan
	cd build-asan && ctest --output-on-failure -j $(JOBS) -LE 'slow|valgrind|package|fresh|build'

# Each fuzz target for a minute in build-fuzz/: the last stage of `make test`, and what the
# fresh systems of 13 and testing run after the sanitizers' suite.
test-fuzz: build-fuzz
	cd build-fuzz && ctest --output-on-failure -j $(JOBS)

# The developer's quick loop: builds what changed in build-test/ (made once by `make test` or
# `make build-test`) and runs its unit and end-to-end tests, without the soak, valgrind,
# package, build and fresh-system entries or the fuzzing. One case alone:
#   ./build-test/tests/kit_test --gtest_filter='Text.*'
check:
	@test -f build-test/CMakeCache.txt || { echo "No build-test/: run make build-test first"; exit 1; }
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS) -LE 'slow|valgrind|package|fresh|build'

# The same quick loop on Debian 13's SDL stack (check-trixie) or testing's (check-forky), in
# a system of that release kept in build-sys/<release>/; the first run makes it (root or
# sudo, and the network), later ones build only what changed. CTEST_FLAGS go to its ctest.
check-%:
	tests/stack_check.sh $* $(CTEST_FLAGS)

bench: deps-test build-test
	SDL_VIDEODRIVER=dummy ./build-test/bench/kit_bench
	./build-test/e2e/with_xvfb ./build-test/bench/present_bench $(PRESENT_FLAGS)
	./build-test/e2e/with_xvfb --screen 2048x1536 env GDK_SCALE=2 \
	    ./build-test/bench/present_bench $(PRESENT_FLAGS)

# Figures of the input path in a private Xvfb: lost clicks, latency, idle wake-ups, and
# the memory and catching up of floods of events.
measure: deps-test build-test
	./build-test/e2e/input_measure
	./build-test/e2e/input_measure --scale 2
	./build-test/e2e/input_measure --flood

# The start to the window in a private Xvfb: 30 starts on the local display, then a few
# through a link that delays every reply by 25, 60 and 200 ms, with the round trips each
# connection waited for. AGAINST='COMMAND' starts another X program in turns with the game.
AGAINST ?=
measure-start: deps-test build-test
	./build-test/e2e/start_measure --rounds 30 $(if $(AGAINST),--against '$(AGAINST)')
	for ms in 25 60 200; do ./build-test/e2e/start_measure --rounds 2 --delay $$ms || exit 1; done

# The README's picture, made from the real game in a private Xvfb.
screenshot: deps-test build-test
	mkdir -p docs
	./build-test/e2e/screenshot docs/screenshot.png

# The desktop icons, drawn by the game's own cells, and the window's icon built into the game.
icons: deps-test build-test
	./build-test/tools/make_icons data/icons
	./build-test/tools/make_icons --source > game/window_icon.cpp

define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | \
	    grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing:" $$missing; \
	    $(SUDO) apt-get update && \
	    DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi
endef

deps-run:
	$(call install_missing,$(RUN_PACKAGES))

deps-package:
	$(call install_missing,$(PACKAGE_PACKAGES))

deps-test:
	$(call install_missing,$(TEST_PACKAGES))

build-test: deps-test
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DGOMOKU_TESTS=ON -DGOMOKU_BENCH=ON \
	    -DGOMOKU_WERROR=ON
	cmake --build build-test -j $(JOBS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
build-asan: deps-test
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGOMOKU_TESTS=ON -DGOMOKU_BENCH=OFF \
	    -DGOMOKU_WERROR=ON \
	    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
	cmake --build build-asan -j $(JOBS)

# libFuzzer targets, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer.
build-fuzz: deps-test
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DGOMOKU_TESTS=OFF -DGOMOKU_BENCH=OFF -DGOMOKU_FUZZ=ON -DGOMOKU_WERROR=ON \
	    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
	cmake --build build-fuzz -j $(JOBS)

# Every build tree, build-sys/ too. The systems there, and what a fresh-system test cut off
# before its end left, belong to root: those trees are removed with sudo, and only those.
# Nothing mounted inside is crossed.
BUILD_TREES := build build-test build-asan build-fuzz build-deb build-sys
clean:
	@for tree in $(BUILD_TREES); do \
	    [ -e "$$tree" ] || continue; \
	    sudo=; \
	    if [ -n "$(SUDO)" ] && [ -n "$$(find "$$tree" ! -user "$$(id -u)" -print -quit 2>/dev/null)" ]; then \
	        sudo=sudo; \
	    fi; \
	    echo $${sudo:+$$sudo }rm -rf --one-file-system "$$tree"; \
	    $$sudo rm -rf --one-file-system "$$tree" || exit 1; \
	done
