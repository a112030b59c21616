#!/bin/bash
# Unpacks the Debian package that tools/build_deb.sh built into a fresh directory, checks
# what it holds, that its version and date agree everywhere, and plays the installed binary
# in a private X server: its window appears and Escape ends it with 0.
# Usage: package_test.sh <package build dir> <gomoku_e2e_test binary>
set -euo pipefail
deb=$(ls "$1"/gomoku_*.deb)
e2e=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "package: $(basename "$deb")"

# The dependencies are computed from the binary.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libsdl1.2debian libsdl-ttf2.0-0 libx11-6 libc6; do
    grep -q "$lib" <<<"$depends" || { echo "missing dependency on $lib"; exit 1; }
done

dpkg-deb -x "$deb" "$work/root"
for f in usr/games/gomoku usr/share/applications/gomoku.desktop usr/share/man/man6/gomoku.6.gz \
         usr/share/doc/gomoku/copyright usr/share/doc/gomoku/changelog.gz \
         usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/gomoku.png \
         usr/share/icons/hicolor/scalable/apps/gomoku.svg; do
    [ -e "$work/root/$f" ] || { echo "not installed: $f"; exit 1; }
done
ls "$work"/root/usr/share/metainfo/*.metainfo.xml >/dev/null

# The release's version and date, written once in the changelog, are the same everywhere.
version=$(dpkg-deb -f "$deb" Version)
zcat "$work/root/usr/share/doc/gomoku/changelog.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -SVersion)
date=$(date -d "$(dpkg-parsechangelog -l "$work/changelog" -SDate | cut -d ' ' -f 2-4)" +%F)
release=$(grep -o '<release [^>]*>' "$work"/root/usr/share/metainfo/*.metainfo.xml)
title=$(zcat "$work/root/usr/share/man/man6/gomoku.6.gz" | grep '^\.TH')
agree() { # agree <what> <found> <expected>
    [ "$2" = "$3" ] || { echo "$1 reads '$2', not '$3'"; exit 1; }
}
agree "the changelog's version" "$changelog_version" "$version"
agree "the AppStream release" "$release" "<release version=\"$version\" date=\"$date\"/>"
agree "the manual page's title" "$title" ".TH GOMOKU 6 $date \"gomoku $version\" \"Games\""
echo "release $version of $date"

GOMOKU_BINARY="$work/root/usr/games/gomoku" "$e2e" \
    --gtest_filter='Game.window_stays_black_until_the_first_event:Game.escape_ends_the_game_with_status_0'
