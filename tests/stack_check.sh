#!/bin/bash
# The developer's quick loop on another Debian release, and so on its SDL 1.2 stack: run by
# `make check-<release>` (check-trixie for sdl12-compat over SDL2, check-forky over SDL3).
# Usage: stack_check.sh <release> [ctest options]
#
# The first run makes a minimal system of the release with mmdebstrap in
# build-sys/<release>/ and installs the test packages there through the Makefile's own
# deps-test; later runs reuse it, and its build tree /root/build-test, so that only what
# changed is built again. The source tree is bound at /src inside. Everything runs in
# private mount and PID namespaces, so no mount and no process outlives the run. Needs root
# or sudo, mmdebstrap, and the network for the first run. With STACK_CHECK_ASAN=1 the tree
# is /root/build-asan instead, built under the sanitizers as `make build-asan` builds it.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <release> [ctest options]" >&2; exit 2; }
release=$1
shift
case $release in
'' | *[!a-z]*) echo "a release is named by its code name: trixie, forky, ..." >&2; exit 2 ;;
esac
src=$(cd "$(dirname "$0")/.." && pwd)
sys=$src/build-sys/$release

if [ "$(id -u)" != 0 ]; then
    exec sudo "$0" "$release" "$@"
fi
command -v mmdebstrap >/dev/null || { echo "mmdebstrap is not installed" >&2; exit 1; }
if [ -z "${STACK_CHECK_IN_NAMESPACE:-}" ]; then
    STACK_CHECK_IN_NAMESPACE=1 exec unshare --mount --pid --fork --mount-proc \
        --propagation private "$0" "$release" "$@"
fi

# Testing's mirror may serve Release files past their Valid-Until date; apt would refuse
# them, in mmdebstrap and in the system's own apt-get (mmdebstrap keeps the option there).
if [ ! -x "$sys/usr/bin/make" ]; then
    echo "making a $release system in $sys (once)"
    rm -rf "$sys"
    mkdir -p "$(dirname "$sys")"
    mmdebstrap --mode=root --variant=apt --include=make \
        --aptopt='Acquire::Check-Valid-Until "false";' "$release" "$sys"
fi

for m in proc dev src; do
    mkdir -p "$sys/$m"
done
mount --bind /proc "$sys/proc"
mount --rbind /dev "$sys/dev"
mount --bind "$src" "$sys/src"
cp /etc/resolv.conf "$sys/etc/resolv.conf"

tree=/root/build-test
configure="-DCMAKE_BUILD_TYPE=Release -DGOMOKU_TESTS=ON -DGOMOKU_BENCH=ON -DGOMOKU_WERROR=ON"
if [ -n "${STACK_CHECK_ASAN:-}" ]; then
    tree=/root/build-asan
    configure="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DGOMOKU_TESTS=ON -DGOMOKU_BENCH=OFF \
        -DGOMOKU_WERROR=ON -DCMAKE_CXX_FLAGS='-fsanitize=address,undefined \
        -fno-sanitize-recover=undefined -fno-omit-frame-pointer'"
fi
jobs=${JOBS:-$(nproc)}
ctest_options=$(printf ' %q' "$@")
env -i TERM=dumb HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin chroot "$sys" /bin/bash -c "
    set -e
    cd /src
    make -s deps-test
    [ -f $tree/CMakeCache.txt ] || cmake -S /src -B $tree $configure
    cmake --build $tree -j $jobs
    cd $tree
    ctest --output-on-failure -j $jobs -LE 'slow|valgrind|package|fresh|build'$ctest_options"
