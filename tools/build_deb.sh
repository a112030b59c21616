#!/bin/bash
# Builds the Debian package in a build tree of its own, the way Debian builds its games, so
# that the same source gives the same file wherever, whenever and by whomever it is built.
# Used by `make package` and the suite. Prints the package's path last.
# Usage: build_deb.sh <build dir> [cmake settings...]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
cd "$src"

# What the builder's session would otherwise put into the package: the time (the release's
# date, from the changelog, unless SOURCE_DATE_EPOCH is given) and the umask.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l data/changelog -STimestamp)}
export SOURCE_DATE_EPOCH
umask 022

# Debian's options: noopt and the hardening come through dpkg-buildflags, nostrip keeps the
# symbols, parallel=N sets the jobs.
has_option() { [[ " ${DEB_BUILD_OPTIONS:-} " == *" $1 "* ]]; }
jobs=$(nproc)
for option in ${DEB_BUILD_OPTIONS:-}; do
    [[ $option == parallel=* ]] && jobs=${option#parallel=}
done

configure() {
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    flags() { dpkg-buildflags --get "$1"; }
    # dpkg-buildflags maps this directory, the source, out of the binary; the build
    # directory, which may lie anywhere, is mapped as well, last so that it wins inside the
    # source.
    local map="-ffile-prefix-map=$build=."
    # The build type None adds nothing to Debian's flags, as Debian's own CMake builds do.
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DGOMOKU_TESTS=OFF -DGOMOKU_BENCH=OFF \
        "$@" -DGOMOKU_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr -DGOMOKU_BINDIR=games \
        -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS) $map" \
        -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
}

# The installed tree stripped as dh_strip strips, with the compiler's notes removed, and
# with fixed modes: directories and programs 0755, other files 0644.
stage() {
    rm -rf "$root"
    DESTDIR=$root cmake --install "$build" >/dev/null
    if ! has_option nostrip; then
        strip --remove-section=.comment --remove-section=.note "$root/usr/games/gomoku"
    fi
    chmod -R u=rwX,go=rX "$root"
}

# The control data as dpkg-gencontrol makes it: the dependencies from the binary, the
# installed size as dpkg counts it; then the files' checksums and the archive, with every
# time the release's (dpkg-deb itself only lowers later times to it, and files installed
# from the source keep their own).
assemble() {
    cd "$build"
    mkdir -p "$root/DEBIAN"
    dpkg-shlibdeps -Tdebian/substvars "$root/usr/games/gomoku"
    dpkg-gencontrol -pgomoku -P"$root" -Tdebian/substvars -fdebian/files
    (cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) \
        >"$root/DEBIAN/md5sums"
    chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
    find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    local deb
    deb=$build/gomoku_$(dpkg-parsechangelog -l debian/changelog -SVersion)_$(dpkg --print-architecture).deb
    dpkg-deb --root-owner-group --build "$root" "$deb" >/dev/null
    [ ! -e debian/maintainer-notice ] || cat debian/maintainer-notice >&2
    echo "$deb"
}

root=$build/debian/gomoku
configure "${@:2}"
cmake --build "$build" -j "$jobs"
stage
assemble
