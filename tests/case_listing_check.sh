#!/bin/sh
# Checks that a test program whose table of cases cannot be built fails as one entry of its
# own, naming the table's file and line, the case and its cell, while another program's cases
# still run and pass; run by CTest. Usage: case_listing_check.sh <ctest> <unbuildable
# program's cases script> <another program's cases script> <unbuildable program's source>
set -eu
ctest=$1 broken=$2 other=$3 source=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'include([==[%s]==])\ninclude([==[%s]==])\n' "$broken" "$other" > "$dir/CTestTestfile.cmake"
status=0
output=$(cd "$dir" && "$ctest" --output-on-failure 2>&1) || status=$?
fail() {
    printf '%s\n' "$output"
    echo "$1"
    exit 1
}
[ "$status" -ne 0 ] || fail "ctest passed although a program could not list its cases"
printf '%s\n' "$output" | grep -q 'unbuildable_table\.lists_its_cases .*Failed' ||
    fail "no failing entry for the program that could not list its cases"
# A call inside a macro's arguments has the macro's line, its first with GCC and its last
# with Clang: the table's lines, from INSTANTIATE_TEST_SUITE_P to the end of its cases.
first=$(grep -n '^INSTANTIATE_TEST_SUITE_P' "$source" | cut -d: -f1)
last=$(grep -n 'return std::string(info.param.name); });$' "$source" | cut -d: -f1)
named=$(printf '%s\n' "$output" |
    sed -n "s|.*a table of cases could not be built: $source:\([0-9]*\): case \"off_the_board\": column [0-9]*, row 0 is off the board.*|\1|p")
[ -n "$named" ] && [ "$named" -ge "$first" ] && [ "$named" -le "$last" ] ||
    fail "the failure does not name the table's file and line ($source:$first), the case and the cell"
printf '%s\n' "$output" | grep -qE 'CellAt\.gives_the_cell_of_its_column_and_row \.* *Passed' ||
    fail "the other program's cases did not run"
printf '%s\n' "$output" | grep -qE '[0-9]+% tests passed, 1 tests failed' ||
    fail "more than the one entry failed"
