#!/bin/sh
# Checks that each floor of the code includes only what lies below it: the game and the
# toolkit no SDL, the kit's raster and X client pieces neither SDL nor the kit's SDL glue,
# and the raster no X either; run by CTest. Usage: layers_check.sh <source dir>
set -eu
cd "$1"
failed=0
# Prints the #include lines of the files under $1 that name anything matching $2.
offending() {
    find "$1" \( -name '*.cpp' -o -name '*.hpp' \) | sort |
        xargs grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($2)" || true
}
check() {
    found=$(offending "$1" "$2")
    if [ -n "$found" ]; then
        printf '%s\n' "$found"
        echo "$1 includes $3"
        failed=1
    fi
}
glue=$(find genv/sdl -name '*.hpp' -exec basename {} \; | sort | sed 's/\./\\./g' |
    paste -sd '|')
check game 'SDL' "SDL, which only the kit talks to"
check toolkit 'SDL' "SDL, which only the kit talks to"
check genv/x11 "SDL|($glue)\"" "SDL or the kit's SDL glue (genv/sdl), a floor above it"
check genv/raster "SDL|X11/|xcb/|($glue)\"" "SDL, X or the kit's SDL glue, floors above it"
exit $failed
