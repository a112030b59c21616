#!/bin/bash
# Suite test: configures the Debian package under each way of naming its maintainer and
# checks debian/control's Maintainer, the changelog's trailer and build_deb.sh's notice.
# Usage: package_maintainer_test.sh <source dir>
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
user=$(id -un)
echo 'cmake_host_system_information(RESULT host QUERY FQDN)
message("${host}")' >"$work/host.cmake"
host=$(cmake -P "$work/host.cmake" 2>&1)
notice="Package maintainer: $user <$user@$host>, from this user and host; set DEBFULLNAME and"
notice+=" DEBEMAIL, or -DGOMOKU_MAINTAINER=\"Name <address>\"."

status=0
# check_case <name> <expected maintainer> <expected notice or ""> <env settings> -- <cmake settings>
check_case() {
    local name=$1 want=$2 want_notice=$3 dir=$work/$1
    shift 3
    local settings=()
    while [[ $1 != -- ]]; do settings+=("$1"); shift; done
    shift
    env -u DEBEMAIL -u DEBFULLNAME "${settings[@]}" cmake -S "$src" -B "$dir" \
        -DGOMOKU_PACKAGE=ON "$@" >"$work/$name.out" 2>"$work/$name.err" ||
        { cat "$work/$name.err"; echo "$name: configure failed"; status=1; return; }
    local got trailer notices
    got=$(sed -n 's/^Maintainer: //p' "$dir/debian/control")
    trailer=$(dpkg-parsechangelog -l "$dir/debian/changelog" -SMaintainer)
    notices=$(cat "$dir/debian/maintainer-notice" 2>/dev/null || true)
    [[ $got == "$want" ]] || { echo "$name: Maintainer is \"$got\", not \"$want\""; status=1; }
    [[ $trailer == "$want" ]] ||
        { echo "$name: the changelog's trailer names \"$trailer\", not \"$want\""; status=1; }
    [[ $notices == "$want_notice" ]] ||
        { echo "$name: notice is \"$notices\", not \"$want_notice\""; status=1; }
}

check_case nobody_named "$user <$user@$host>" "$notice" --
check_case debian_settings "Ann Example <ann@example.org>" "" \
    DEBFULLNAME="Ann Example" DEBEMAIL=ann@example.org --
check_case address_alone "$user <ann@example.org>" "" DEBEMAIL=ann@example.org --
check_case address_with_name "Ann Example <ann@example.org>" "" \
    "DEBEMAIL=Ann Example <ann@example.org>" --
check_case cmake_setting_wins "Bo Example <bo@example.org>" "" \
    DEBFULLNAME="Ann Example" DEBEMAIL=ann@example.org -- \
    "-DGOMOKU_MAINTAINER=Bo Example <bo@example.org>"
exit $status
