#!/bin/sh
# Checks that CTest lists every test program's cases and names each as GoogleTest does, with
# no printed parameter after a table's case; run by CTest.
# Usage: ctest_names_check.sh <ctest> <build dir>
set -eu
cd "$2"
if ! listing=$("$1" -N 2>&1); then
    printf '%s\n' "$listing"
    echo "ctest -N could not list the cases"
    exit 1
fi
if printf '%s\n' "$listing" | grep '\.lists_its_cases$'; then
    echo "these programs could not list their cases: run each with --gtest_list_tests"
    exit 1
fi
if printf '%s\n' "$listing" | grep 'GetParam'; then
    echo "these entries carry a printed parameter after the case's name"
    exit 1
fi
