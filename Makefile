# Two entry points for a fresh Debian 12 machine: `make run` plays, `make test` tests.
# Both first install the Debian packages that are missing (with sudo when not root).

RUN_PACKAGES  := cmake make g++ pkg-config libsdl1.2-dev libsdl-ttf2.0-dev libx11-dev
TEST_PACKAGES := $(RUN_PACKAGES) clang libclang-rt-14-dev libgtest-dev libbenchmark-dev \
                 xvfb libxtst-dev libxdamage-dev valgrind desktop-file-utils appstream \
                 xfonts-base pcf2bdf dpkg-dev file zlib1g-dev python3
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: run test deps-run deps-test build build-asan build-fuzz bench measure screenshot icons package clean

run: deps-run build
	./build/gomoku

test: deps-test build build-asan build-fuzz
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -LE 'slow|valgrind|package'
	cd build-fuzz && ctest --output-on-failure -j $(JOBS)

bench: deps-test build
	SDL_VIDEODRIVER=dummy ./build/bench/kit_bench
	./build/e2e/input_measure --present ./build/bench/present_bench

# Figures of the input path in a private Xvfb: lost clicks, latency, idle wake-ups.
measure: deps-test build
	./build/e2e/input_measure

# The README's picture, made from the real game in a private Xvfb.
screenshot: deps-test build
	mkdir -p docs
	./build/e2e/screenshot docs/screenshot.png

# The desktop icons, drawn by the game's own cells.
icons: deps-test build
	SDL_VIDEODRIVER=dummy ./build/tools/make_icons data/icons

# The Debian package, in build/.
package: deps-test build
	cd build && cpack -G DEB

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

deps-test:
	$(call install_missing,$(TEST_PACKAGES))

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
build-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGOMOKU_BENCH=OFF \
	    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
	cmake --build build-asan -j $(JOBS)

# libFuzzer targets, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer.
build-fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DGOMOKU_TESTS=OFF -DGOMOKU_BENCH=OFF -DGOMOKU_FUZZ=ON \
	    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
	cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf build build-asan build-fuzz
