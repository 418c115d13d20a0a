#!/usr/bin/env bash
# b2-upload-cli-test.sh QRV_B2_UPLOAD: uploads files of 0, P, P+1 and 3P bytes (P = 5,000,000)
# through the fake B2 service and fetches each back by its link.
set -eu
client=$1
here=$(cd "$(dirname "$0")" && pwd)
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export client T
"$here/with-fake-b2" --part-size 5000000 bash -c '
    for n in 0 5000000 5000001 15000000; do
        head -c $n /dev/urandom > $T/a$n.zip
        "$client" $T/a$n.zip > $T/o
        grep -qx "Uploading..." $T/o && grep -qx "Done !" $T/o || { cat $T/o; exit 1; }
        curl -sf "$(tail -1 $T/o)" | cmp - $T/a$n.zip || exit 1
    done'
