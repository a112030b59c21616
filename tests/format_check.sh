#!/bin/sh
# Checks that every C++ source file of the tree is laid out as its .clang-format says; run
# by CTest. Usage: format_check.sh <clang-format> <source dir>
# The generated font table is left out: its own test compares it with its generator.
set -eu
clang_format=$1
cd "$2"
find genv toolkit game tests e2e bench tools \( -name '*.cpp' -o -name '*.hpp' \) \
    ! -path genv/font.cpp | sort | xargs "$clang_format" --dry-run --Werror
