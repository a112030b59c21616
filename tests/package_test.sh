#!/bin/bash
# Builds the Debian package from a build tree, unpacks it into a fresh directory and plays
# the installed binary in a private X server: its window appears and Escape ends it with 0.
# Usage: package_test.sh <build dir> <gomoku_e2e_test binary>
set -euo pipefail
build=$1
e2e=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/pkg/*.deb)
echo "package: $(basename "$deb")"

# The dependencies are computed from the binary.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libsdl1.2debian libsdl-ttf2.0-0 libx11-6 libc6; do
    grep -q "$lib" <<<"$depends" || { echo "missing dependency on $lib"; exit 1; }
done

dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/gomoku usr/share/applications/gomoku.desktop usr/share/man/man6/gomoku.6 \
         usr/share/icons/hicolor/{48x48,64x64,128x128,256x256}/apps/gomoku.png; do
    [ -e "$work/root/$f" ] || { echo "not installed: $f"; exit 1; }
done
ls "$work"/root/usr/share/metainfo/*.metainfo.xml >/dev/null

GOMOKU_BINARY="$work/root/usr/bin/gomoku" "$e2e" \
    --gtest_filter='Game.window_stays_black_until_the_first_event:Game.escape_ends_the_game_with_status_0'
