#!/bin/bash
# Suite test: the package built by default is stripped, without the compiler's notes and
# dated at the changelog's release; one built with DEB_BUILD_OPTIONS="noopt nostrip" and a
# SOURCE_DATE_EPOCH keeps its symbols, is built with -O0 and dated at that time.
# Usage: package_build_options_test.sh <source dir> <package build dir>
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$*"; status=1; }

# binary <deb> <dir>: unpacks the package and gives its binary's path.
binary() {
    dpkg-deb -x "$1" "$2"
    echo "$2/usr/games/gomoku"
}
# optimisation <binary>: the -O options the compiler recorded in the debugging data.
optimisation() {
    readelf --debug-dump=info "$1" | grep -o 'DW_AT_producer.*' | grep -o ' -O[0-9s]' | sort -u
}
sections() { readelf -S -W "$1" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p'; }
# dated <deb> <seconds since the epoch>: every ar member, every entry of both tar members
# has that time.
dated() {
    local entries members
    # Each archive is listed by a tar of its own: one tar reading both would stop at the
    # end of the first, and the second dpkg-deb would die writing to it.
    entries=$( (dpkg-deb --ctrl-tarfile "$1" | TZ=UTC tar -tv --full-time &&
        dpkg-deb --fsys-tarfile "$1" | TZ=UTC tar -tv --full-time) |
        awk '{print $4" "$5}' | sort -u)
    [ "$entries" = "$(date -u -d "@$2" '+%F %T')" ] ||
        fail "$(basename "$1") holds entries of $(echo $entries), not $(date -u -d "@$2" '+%F %T')"
    members=$(TZ=UTC ar tv "$1" | awk '{print $4" "$5" "$6" "$7}' | sort -u)
    [ "$members" = "$(date -u -d "@$2" '+%b %-d %H:%M %Y')" ] ||
        fail "$(basename "$1")'s ar members are dated $(echo $members)"
}

default_deb=$(ls "$2"/gomoku_*.deb)
dated "$default_deb" "${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$src/data/changelog" -STimestamp)}"
default=$(binary "$default_deb" "$work/default")
sections "$default" >"$work/default.sections"
for section in .symtab .debug_info .comment .note; do
    grep -qx -- "$section" "$work/default.sections" && fail "the package's binary keeps $section"
done
grep -qx .note.gnu.build-id "$work/default.sections" || fail "the package's binary lost its build id"

threads=$(($(nproc) / 2))
((threads >= 1)) || threads=1
DEB_BUILD_OPTIONS="noopt nostrip parallel=$threads" SOURCE_DATE_EPOCH=1234567890 \
    DEBFULLNAME="Gomoku test build" DEBEMAIL=gomoku@example.org \
    "$src/tools/build_deb.sh" "$work/build" >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log"; exit 1; }
debug_deb=$(ls "$work"/build/gomoku_*.deb)
dated "$debug_deb" 1234567890
debug=$(binary "$debug_deb" "$work/debug")
sections "$debug" >"$work/debug.sections"
for section in .symtab .debug_info; do
    grep -qx -- "$section" "$work/debug.sections" || fail "nostrip: the binary lost $section"
done
[ "$(optimisation "$debug")" = " -O0" ] ||
    fail "noopt: the binary was built with$(optimisation "$debug" | tr '\n' ' ')"
exit $status
