#!/bin/sh
# The last lines of `make test` and `make test-release`: which proofs of the suite did not
# run on this machine and why, since CTest counts an entry that skips itself as passed: the
# fresh-system entries, and the end-to-end cases that want a program the machine lacks.
# Usage: report_not_run.sh <build dir>    (prints nothing when every proof ran)
set -eu
dir=$1/not-run
[ -d "$dir" ] || exit 0
# One line for each reason, naming the CTest entries it kept from running. A file holds the
# reason, and then the entry's name where the file cannot be named after it (an end-to-end
# case's name holds slashes); otherwise the file bears the entry's name.
for f in "$dir"/*; do
    [ -f "$f" ] || continue
    entry=$(sed -n 2p "$f")
    printf '%s\t%s\n' "$(head -n1 "$f")" "${entry:-$(basename "$f")}"
done | sort | awk -F '\t' '
    $1 != reason { if (NR > 1) print "NOT RUN here, so not proven by this run: " names " (" reason ")"; reason = $1; names = $2; next }
    { names = names ", " $2 }
    END { if (NR > 0) print "NOT RUN here, so not proven by this run: " names " (" reason ")" }'
