#!/bin/bash
# Suite test: builds the Debian package twice, at other paths, umask, locale, time zone,
# time and jobs, and checks that the two files are the same byte for byte; on a difference
# it names the members that differ.
# Usage: package_reproducible_test.sh <source dir>
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(($(nproc) / 2))
((jobs >= 1)) || jobs=1
export DEBFULLNAME="Gomoku test build" DEBEMAIL=gomoku@example.org
unset SOURCE_DATE_EPOCH GOMOKU_MAINTAINER

# copy_source <dir>: the source without its version control, without build trees and
# without the Debian systems of `make check-<release>` in build-sys/.
copy_source() {
    mkdir -p "$1"
    tar -C "$src" --exclude=.git --exclude=./build-sys --exclude-tag-all=CMakeCache.txt -cf - . |
        tar -x -C "$1"
}

# build <source> <build dir> <log>: the package's path.
build() {
    (cd "$1" && tools/build_deb.sh "$2") >"$3" 2>&1 || { tail -n 30 "$3"; exit 1; }
    tail -n 1 "$3"
}

copy_source "$work/one/gomoku"
first=$(umask 022 && LC_ALL=C.UTF-8 TZ=UTC DEB_BUILD_OPTIONS=parallel=$jobs \
    build "$work/one/gomoku" "$work/one/gomoku/build-deb" "$work/one.log")

# The second copy's files date from long before the release, as an old tarball's may; it
# is private to its owner and built elsewhere.
(umask 077 && copy_source "$work/two/a/longer/path/src")
find "$work/two" -exec touch -d '2001-02-03 04:05:06' {} +
second=$(umask 077 && unset LC_ALL && LANG=fr_FR.UTF-8 TZ=Pacific/Kiritimati \
    DEB_BUILD_OPTIONS=parallel=1 \
    build "$work/two/a/longer/path/src" "$work/two/elsewhere/bd" "$work/two.log")

cmp -s "$first" "$second" && { echo "same package: $(basename "$first")"; exit 0; }

# unpack <deb> <dir>: the ar members, the listings of both tar members (modes, owners,
# times) and their files.
unpack() {
    mkdir -p "$2/ar" "$2/control" "$2/data"
    (cd "$2/ar" && ar x "$1")
    ar tv "$1" >"$2/ar-headers"
    dpkg-deb --ctrl-tarfile "$1" | tar -tv --full-time >"$2/control-listing"
    dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time >"$2/data-listing"
    dpkg-deb -e "$1" "$2/control"
    dpkg-deb -x "$1" "$2/data"
}
unpack "$first" "$work/a"
unpack "$second" "$work/b"
echo "the two builds differ ($(cmp "$first" "$second" | head -n 1)):"
cmp -s "$work/a/ar-headers" "$work/b/ar-headers" || {
    echo "ar member headers:"
    { diff "$work/a/ar-headers" "$work/b/ar-headers" || true; } | head -n 20
}
for member in "$work"/a/ar/*; do
    cmp -s "$member" "$work/b/ar/$(basename "$member")" ||
        echo "ar member $(basename "$member") differs"
done
for listing in control-listing data-listing; do
    cmp -s "$work/a/$listing" "$work/b/$listing" || {
        echo "${listing%-listing}.tar entries (mode, owner, size, time):"
        { diff "$work/a/$listing" "$work/b/$listing" || true; } | head -n 20
    }
done
diff -r --brief "$work/a/control" "$work/b/control" || true
diff -r --brief "$work/a/data" "$work/b/data" || true
exit 1
