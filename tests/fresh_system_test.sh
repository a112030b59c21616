#!/bin/bash
# Plays the game as a new user would, on minimal Debian systems of one release made fresh
# with mmdebstrap, running the README's commands exactly as it shows them:
#   A  a clean clone, as root: the play command, then `make package`;
#   B  the source tarball, as an ordinary user with sudo: the play command;
#   C  no build tools: the package from A installed with apt-get and the game started;
#   D  (alone, with `suite`) a clean clone, as root: the Release suite through
#      `make test-release`, less this test itself, then the suite under the sanitizers
#      through `make test-asan`, then the fuzzing through `make test-fuzz`.
# Each game is checked by play_check from outside, on a private Xvfb whose socket the fresh
# system shares. Everything runs in a private mount and PID namespace, so no mount and no
# process outlives the test. Logs stay in <build dir>/fresh-<release>/logs (for D,
# fresh-<release>-suite/logs); downloaded packages in <build dir>/apt-cache/<release>,
# shared by every system and run of the release, so two runs of one release must not
# overlap (apt locks the cache and fails). Whatever it leaves in the build dir belongs to the
# build dir's owner, as root or through sudo alike, and it fails where it would not.
# Usage: fresh_system_test.sh <release> <source dir> <build dir> <play_check> <Xvfb>
#        [play|suite]
# Steps A to C with `play` (the default), step D with `suite`.
# Exits 77 (skipped) without root or sudo, without mmdebstrap or without namespaces, and
# then leaves the reason in <build dir>/not-run/<CTest entry>, which `make test` reports.
set -euo pipefail
release=$1
src=$(cd "$2" && pwd)
build=$(cd "$3" && pwd)
play_check=$4
xvfb=$5
steps=${6:-play}
case $steps in
play) name=fresh-$release entry=fresh_system_$release ;;
suite) name=fresh-$release-suite entry=fresh_system_${release}_suite ;;
*)
    echo "unknown steps \`$steps\`: play or suite" >&2
    exit 2
    ;;
esac
mkdir -p "$build/$name" "$build/apt-cache/$release/partial" "$build/not-run"
work=$(cd "$build/$name" && pwd)
cache=$(cd "$build/apt-cache/$release" && pwd)
not_run=$build/not-run/$entry
# The user the build dir belongs to, who owns whatever the test leaves in it.
owner=$(stat -c %u:%g "$build")

# skip <reason>: says why the test cannot run here, and leaves the reason for the report.
skip() {
    echo "skipped: $1"
    echo "$1" >"$not_run"
    chown "$owner" "$not_run" 2>/dev/null || true
    exit 77
}
rm -f "$not_run"

if [ "$(id -u)" != 0 ]; then
    if sudo -n true 2>/dev/null; then
        exec sudo -n "$0" "$@"
    fi
    skip "making a fresh system needs root (or sudo without a password)"
fi
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed"
unshare --mount --pid --fork true 2>/dev/null ||
    skip "this machine allows no private mount and PID namespaces"

# Into the private namespaces: the mounts and every process started here end with the test.
if [ -z "${FRESH_IN_NAMESPACE:-}" ]; then
    FRESH_IN_NAMESPACE=1 exec unshare --mount --pid --fork --mount-proc --propagation private \
        "$0" "$@"
fi

logs=$work/logs
rm -rf "$logs"
mkdir -p "$logs"
started=$SECONDS
step=""
step_started=$SECONDS
fail() {
    echo "FAILED on $release at step $step: $*"
    echo "logs: $logs"
    exit 1
}
# Each step's time goes to CTest's output and stays in the logs as well.
say() {
    echo "[$((SECONDS - started)) s, step $((SECONDS - step_started)) s] $release $*" |
        tee -a "$logs/steps.log"
    step_started=$SECONDS
}

# The systems take a few hundred megabytes each: they go when the test ends, but only once
# nothing is mounted inside them any more (the host's /dev and the cache are bound there).
remove_systems() {
    local dir
    for dir in "$work"/sys-*; do
        [ -d "$dir" ] || continue
        awk -v d="$dir/" 'index($2, d) == 1 { print $2 }' /proc/self/mounts | sort -r |
            while read -r m; do umount --lazy "$m"; done
        if awk -v d="$dir/" 'index($2, d) == 1 { found = 1 } END { exit !found }' \
            /proc/self/mounts; then
            echo "left in place, still mounted: $dir"
        else
            rm -rf --one-file-system "$dir"
        fi
    done
}
remove_systems # a run cut off before its end may have left them

# What the test made as root in the build dir goes back to the build dir's owner: the logs,
# the display's number, the tarball and the package cache (the systems are gone by then, or
# stay root's where still mounted). Then nothing there may belong to anyone else.
give_back() {
    local status=$? dir leftover
    remove_systems
    for dir in "$work" "$cache"; do
        find "$dir" -path "$work/sys-*" -prune -o ! -user "${owner%:*}" -print0 |
            xargs -0r chown -h "$owner" || true
    done
    leftover=$(find "$work" "$cache" -path "$work/sys-*" -prune -o ! -user "${owner%:*}" -print ||
        true)
    if [ -n "$leftover" ]; then
        echo "left in the build dir not owned by its owner ($owner):"
        head -n 10 <<<"$leftover"
        status=1
    fi
    exit "$status"
}
trap give_back EXIT

# The private X server, outside the fresh systems, for the games of A to C; the suite of D
# starts its own inside.
display=
if [ "$steps" = play ]; then
    : >"$work/display"
    "$xvfb" -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" \
        >"$logs/xvfb.log" 2>&1 &
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { step=xvfb; fail "Xvfb did not start"; }
    display=:$(head -n1 "$work/display")
fi

# Snapshot mirrors, and the mirror of testing when it is not refreshed, serve Release files
# past their Valid-Until date. apt would refuse them, both in mmdebstrap and in the fresh
# system's own apt-get; mmdebstrap keeps this option in the system's apt.conf.d.
valid_until='Acquire::Check-Valid-Until "false";'

# make_system <name> [mmdebstrap options]: a minimal system of the release in $work/sys-<name>.
make_system() {
    local dir=$work/sys-$1
    shift
    mmdebstrap --mode=root --variant=important --skip=download/empty \
        --skip=cleanup/apt/cache --aptopt="$valid_until" "$@" \
        --setup-hook="mkdir -p \"\$1/var/cache/apt/archives\" && mount --bind '$cache' \"\$1/var/cache/apt/archives\"" \
        --customize-hook="umount \"\$1/var/cache/apt/archives\"" \
        "$release" "$dir" >"$logs/mmdebstrap-$(basename "$dir").log" 2>&1 ||
        { tail -n 20 "$logs/mmdebstrap-$(basename "$dir").log"; fail "mmdebstrap failed: $dir"; }
    grep -qxF "$valid_until" "$dir/etc/apt/apt.conf.d/99mmdebstrap" ||
        fail "the system's apt would check Valid-Until: $valid_until is not in its apt.conf.d"
    for m in proc dev sys tmp/.X11-unix var/cache/apt/archives; do
        mkdir -p "$dir/$m"
    done
    mount --bind /proc "$dir/proc"
    mount --rbind /dev "$dir/dev"
    mount --bind /sys "$dir/sys"
    mount --bind /tmp/.X11-unix "$dir/tmp/.X11-unix"
    mount --bind "$cache" "$dir/var/cache/apt/archives"
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
}

# in_system <name> <user> <command>: runs the command in a login shell of the user there,
# with the display set as a desktop session sets it (none for D, as on a machine of CI).
in_system() {
    env -i TERM=dumb PATH=/usr/sbin:/usr/bin:/sbin:/bin chroot "$work/sys-$1" su - "$2" \
        -c "${display:+export DISPLAY=$display; }$3"
}

# play <name> <user> <command> [play_check options]: runs the command, checks the game it
# starts from outside, and expects the command to end with 0 and the game to print nothing.
play() {
    local name=$1 user=$2 command=$3
    shift 3
    local log=$logs/$step.log
    in_system "$name" "$user" "$command" </dev/null >"$log" 2>&1 &
    local pid=$!
    if ! DISPLAY=$display "$play_check" --watch "$pid" --wait 1800 "$@" \
        >"$logs/$step-check.log" 2>&1; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" || true
        tail -n 30 "$log"
        cat "$logs/$step-check.log"
        fail "the game was not played: $(tail -n1 "$logs/$step-check.log")"
    fi
    local status=0
    wait "$pid" || status=$?
    if [ "$status" != 0 ]; then
        tail -n 30 "$log"
        fail "\`$command\` ended with status $status"
    fi
    say "$step: played"
}

# The source as the README tells to get it: a clone, or the tarball `git archive` makes.
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$src" archive --prefix=gomoku/ -o "$work/gomoku.tar.gz" HEAD
else
    tar -C "$src" --exclude='./build*' --exclude=./.git --transform='s,^\.,gomoku,' \
        -czf "$work/gomoku.tar.gz" .
fi

# clone_into <name>: a clean clone in root's home of system <name> (the tarball's tree when
# the source is no repository).
clone_into() {
    if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
        git clone --quiet --no-hardlinks "$src" "$work/sys-$1/root/gomoku"
    else
        tar -C "$work/sys-$1/root" -xzf "$work/gomoku.tar.gz"
    fi
}

if [ "$steps" = suite ]; then
    step=D-system
    make_system D
    clone_into D
    say "$step: made"
    step=D-make-test-release
    in_system D root "cd gomoku && apt-get update && apt-get install -y make && \
        make test-release CTEST_FLAGS='-LE fresh'" </dev/null >"$logs/$step.log" 2>&1 ||
        { tail -n 60 "$logs/$step.log"; fail "\`make test-release\` failed"; }
    grep -E '^[0-9]+% tests passed' "$logs/$step.log" || true
    say "$step: passed"
    step=D-make-test-asan
    in_system D root "cd gomoku && make test-asan" </dev/null >"$logs/$step.log" 2>&1 ||
        { tail -n 60 "$logs/$step.log"; fail "\`make test-asan\` failed"; }
    grep -E '^[0-9]+% tests passed' "$logs/$step.log" || true
    say "$step: passed"
    step=D-make-test-fuzz
    in_system D root "cd gomoku && make test-fuzz" </dev/null >"$logs/$step.log" 2>&1 ||
        { tail -n 60 "$logs/$step.log"; fail "\`make test-fuzz\` failed"; }
    grep -E '^[0-9]+% tests passed' "$logs/$step.log" || true
    say "$step: passed"
    say "all steps passed"
    exit 0
fi

step=A-system
make_system A
say "$step: made"
step=A-clone
clone_into A
step=A-play-as-root
play A root "cd gomoku && apt-get update && apt-get install -y make && make run"
# What the game itself printed comes after make's echo of the command that started it.
[ "$(tail -n1 "$logs/$step.log")" = "./build/gomoku" ] ||
    { tail -n5 "$logs/$step.log"; fail "the game printed something"; }
step=A-package
in_system A root "cd gomoku && make package" </dev/null >"$logs/$step.log" 2>&1 ||
    { tail -n 30 "$logs/$step.log"; fail "\`make package\` failed"; }
deb=$(ls "$work"/sys-A/root/gomoku/build-deb/gomoku_*.deb) || fail "no package was built"
say "$step: $(basename "$deb")"

step=B-system
make_system B --include=sudo
chroot "$work/sys-B" useradd --create-home --shell /bin/bash player
echo 'player ALL=(ALL) NOPASSWD: ALL' >"$work/sys-B/etc/sudoers.d/player"
chmod 0440 "$work/sys-B/etc/sudoers.d/player"
cp "$work/gomoku.tar.gz" "$work/sys-B/home/player/"
in_system B player "tar xzf gomoku.tar.gz" || fail "the source tarball did not unpack"
say "$step: made"
step=B-play-with-sudo
play B player "cd gomoku && sudo apt-get update && sudo apt-get install -y make && make run"
[ "$(tail -n1 "$logs/$step.log")" = "./build/gomoku" ] ||
    { tail -n5 "$logs/$step.log"; fail "the game printed something"; }

step=C-system
make_system C
chroot "$work/sys-C" useradd --create-home --shell /bin/bash player
cp "$deb" "$work/sys-C/root/"
say "$step: made"
step=C-install-package
in_system C root "apt-get update && apt-get install -y ./$(basename "$deb")" \
    </dev/null >"$logs/$step.log" 2>&1 ||
    { tail -n 30 "$logs/$step.log"; fail "the package did not install"; }
grep -h 'additional disk space' "$logs/$step.log" || true
step=C-play-installed
play C player "gomoku" --title gomoku
[ ! -s "$logs/$step.log" ] || { cat "$logs/$step.log"; fail "the game printed something"; }

say "all steps passed"
