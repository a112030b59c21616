#!/bin/bash
# Checks that a fresh-system entry that cannot run on this machine is named, with the reason,
# in the line `make test` ends with, and that the reason belongs to the build tree's owner;
# run by CTest. mmdebstrap and sudo are kept out of the entry's reach, so it skips at once.
# Usage: fresh_skip_test.sh <source dir>
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/build"
for tool in mkdir stat chown rm id; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
printf '#!/bin/sh\nexit 1\n' >"$work/bin/sudo"
chmod +x "$work/bin/sudo"

# Run as root, the tree is given to another user, whom the reason must then belong to.
[ "$(id -u)" != 0 ] || chown 65534:65534 "$work/build"

fail() {
    echo "$*"
    cat "$work/out"
    exit 1
}
status=0
PATH=$work/bin "$src/tests/fresh_system_test.sh" bookworm "$src" "$work/build" /bin/false \
    /bin/false play >"$work/out" 2>&1 || status=$?
[ "$status" = 77 ] || fail "the entry ended with $status, not 77 (skipped)"
if [ "$(id -u)" = 0 ]; then
    reason="mmdebstrap is not installed"
else
    reason="making a fresh system needs root (or sudo without a password)"
fi
grep -qxF "skipped: $reason" "$work/out" || fail "the entry did not say: skipped: $reason"
reason_file=$work/build/not-run/fresh_system_bookworm
[ "$(stat -c %u "$reason_file" 2>/dev/null)" = "$(stat -c %u "$work/build")" ] ||
    fail "no reason left for the report, or one owned by another user than the tree's"
report=$("$src/tests/report_not_run.sh" "$work/build")
want="NOT RUN here, so not proven by this run: fresh_system_bookworm ($reason)"
[ "$report" = "$want" ] || fail "the report said \"$report\", not \"$want\""
