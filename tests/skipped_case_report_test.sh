#!/bin/bash
# Checks that an end-to-end case skipped for want of a program is named, with the reason, in
# the line `make test` ends with, so that CI fails; run by CTest. Weston is kept off PATH.
# Usage: skipped_case_report_test.sh <end-to-end program> <source dir>
set -euo pipefail
program=$1
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The suite's own Xvfb, and nothing else, is found on PATH.
mkdir "$work/bin"
ln -s "$(command -v Xvfb)" "$work/bin/Xvfb"

fail() {
    echo "$*"
    cat "$work/out"
    exit 1
}
case_name='E2E/WaylandDesktop.closing_the_window_ends_the_game/wayland'
E2E_NOT_RUN=$work/build/not-run PATH=$work/bin "$program" --gtest_filter="$case_name" \
    >"$work/out" 2>&1 || fail "the case failed"
grep -qF "[  SKIPPED ] $case_name" "$work/out" || fail "the case did not skip"
report=$("$src/tests/report_not_run.sh" "$work/build")
want="NOT RUN here, so not proven by this run: $case_name (weston is not installed)"
[ "$report" = "$want" ] || fail "the report said \"$report\", not \"$want\""
