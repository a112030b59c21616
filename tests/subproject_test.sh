#!/bin/bash
# Builds the game as a subdirectory of another CMake project and checks that it leaves
# that project alone: no build type of its own, no package, no tests, no test options.
# Usage: subproject_test.sh <source dir>
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(parent LANGUAGES CXX)
add_subdirectory("$src" gomoku)
CMAKE
cmake -S "$work/parent" -B "$work/build" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
cd "$work/build"

status=0
check() { # check <what> <command...>: the command must succeed
    local what=$1
    shift
    if ! "$@"; then
        echo "the game as a subproject $what"
        status=1
    fi
}
check "set the parent's build type" grep -qx 'CMAKE_BUILD_TYPE:STRING=' CMakeCache.txt
check "configured the Debian package" sh -c '! grep -q "^GOMOKU_PACKAGE" CMakeCache.txt && test ! -e debian'
check "added tests" sh -c '! ctest -N | grep -q "^ *Test *#"'
check "added its test options" sh -c '! grep -q "^GOMOKU_\(TESTS\|BENCH\|FUZZ\|E2E\)" CMakeCache.txt'
check "did not build" cmake --build . --target gomoku -j "$(nproc)" >"$work/build.log" 2>&1
exit $status
