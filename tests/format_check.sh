#!/bin/sh
# Checks that every C++ source file of the tree is laid out as its .clang-format says; run
# by CTest. Usage: format_check.sh <clang-format> <source dir>
# Generated files are checked too: their generators write `// clang-format off` after the
# opening lines, so only those lines are held to the style.
set -eu
clang_format=$1
cd "$2"
find genv toolkit game tests e2e bench tools \( -name '*.cpp' -o -name '*.hpp' \) | sort |
    xargs "$clang_format" --dry-run --Werror
