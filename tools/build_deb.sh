#!/bin/bash
# Builds the Debian package in a build tree of its own, as Debian builds its games: with
# the compiler and linker flags that dpkg-buildflags gives (all hardening on), installed
# under /usr with the binary in /usr/games, stripped. Used by `make package` and the suite.
# Usage: build_deb.sh <build dir> [cmake settings...]; prints the package's path last.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
cd "$src"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGOMOKU_TESTS=OFF -DGOMOKU_BENCH=OFF "${@:2}" \
    -DCMAKE_INSTALL_PREFIX=/usr -DGOMOKU_BINDIR=games \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
cmake --build "$build" -j "$(nproc)"
# CPack strips the binary; the compiler's notes go as well, as Debian's own tools drop them.
objcopy --remove-section=.comment --remove-section=.note "$build/gomoku"
cd "$build"
cpack -G DEB
ls "$build"/gomoku_*.deb
