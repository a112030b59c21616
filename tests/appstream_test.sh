#!/bin/bash
# Suite test: validates AppStream data as software centres and lintian do (pedantic, no
# network) and fails on any issue reported but the ones named ("tag" or "tag detail").
# Usage: appstream_test.sh <metainfo file> [allowed issue...]
set -euo pipefail
file=$1
shift
# appstreamcli 0.16 (Debian 12) does not know yet the <developer> element that 1.0 asks for.
[[ $(appstreamcli --version) == *"version: 0."* ]] && set -- "$@" "unknown-tag developer"
output=$(appstreamcli validate --pedantic --no-net "$file" 2>&1) || true
echo "$output"
grep -q 'Validation' <<<"$output" || { echo "appstreamcli did not validate $file"; exit 1; }

status=0
# Each issue reads "<level>: <component>:<line>: <tag> [detail]".
while read -r issue; do
    allowed=no
    for name in "$@"; do
        [[ $issue == "$name" ]] && allowed=yes
    done
    [[ $allowed == yes ]] || { echo "not allowed: $issue"; status=1; }
done < <(sed -n 's/^[EWIP]: [^ ]*: //p' <<<"$output")
exit $status
