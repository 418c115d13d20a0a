#!/usr/bin/env bash
# B2 upload throughput: a 1 GiB random file to one fake_b2 --sink (bodies hashed, not kept),
# median of 3 runs each, MB/s and peak RSS of the client:
#   qrv-b2-upload on the single road; on the large road with 100,000,000-byte parts, 4 in flight
#   and all at once; and curl POSTing the same file with the same headers to an upload address.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${BUILD_DIR:-build}
T=$(mktemp -d)
fake_pid=""
cleanup() {
    [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null && wait "$fake_pid" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT
export http_proxy= https_proxy= HTTP_PROXY= HTTPS_PROXY= all_proxy= ALL_PROXY=

size=1073741824
head -c $size /dev/urandom > "$T/archive.zip"
sha=$(sha1sum "$T/archive.zip" | cut -c1-40)

"$B/tests/support/fake_b2" --sink > "$T/fake.out" &
fake_pid=$!
for _ in $(seq 1 100); do grep -q '^B2_ADDR=' "$T/fake.out" && break; sleep 0.05; done
addr=$(sed -n 's/^B2_ADDR=//p' "$T/fake.out")
credential=0025f0a1b2c3d4e5f60000001:fake-secret-K001appKeyForTheLoopbackB2
export QRV_B2_AUTHORIZE_URL=$addr/b2api/v2/b2_authorize_account QRV_B2_CREDENTIAL=$credential
export QRV_B2_BUCKET_ID=4be09c27d1f58a3e6c0b97d2 QRV_B2_DOWNLOAD_URL=$addr/file/quorvel-logs/

part_size() { curl -sSf -X POST --data "$1" "$addr/fake/recommended-part-size"; }

# One run: wall seconds and the child's peak RSS in kB, on one line.
measure() {
    python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
wall = time.monotonic() - start
if done.returncode != 0:
    sys.exit("failed: %s" % " ".join(sys.argv[1:]))
print("%.3f %d" % (wall, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PY
}

# A fresh upload address and its token, as the client gets them.
curl_upload() {
    local token reply url upload_token
    token=$(curl -sSf -u "$credential" "$addr/b2api/v2/b2_authorize_account" |
        python3 -c 'import json,sys; print(json.load(sys.stdin)["authorizationToken"])')
    reply=$(curl -sSf -X POST -H "Authorization: $token" --data '{"bucketId":"4be09c27d1f58a3e6c0b97d2"}' \
        "$addr/b2api/v2/b2_get_upload_url")
    url=$(printf '%s' "$reply" | python3 -c 'import json,sys; print(json.load(sys.stdin)["uploadUrl"])')
    upload_token=$(printf '%s' "$reply" | python3 -c 'import json,sys; print(json.load(sys.stdin)["authorizationToken"])')
    printf '%s\n%s\n' "$url" "$upload_token" > "$T/address"
}

run3() {
    local name=$1
    shift
    : > "$T/runs"
    for _ in 1 2 3; do
        [ "$name" = curl ] && curl_upload && set -- curl -sS -o /dev/null -X POST -T "$T/archive.zip" \
            -H "Expect:" -H "Authorization: $(sed -n 2p "$T/address")" -H "X-Bz-File-Name: archive.zip" \
            -H "Content-Type: b2/x-auto" -H "X-Bz-Content-Sha1: $sha" "$(sed -n 1p "$T/address")"
        measure "$@" >> "$T/runs"
    done
    sort -n "$T/runs" | sed -n 2p | awk -v n="$name" -v s=$size \
        '{ printf "%-28s %8.1f MB/s  %7.3f s  peak RSS %6.0f MB\n", n, s / 1e6 / $1, $1, $2 / 1024 }'
}

echo "1 GiB random file, median of 3 (peak RSS of that run's client)"
part_size 2000000000
run3 "qrv-b2-upload single" "$B/tests/support/qrv-b2-upload" "$T/archive.zip"
part_size 100000000
QRV_B2_MAX_PARTS_IN_FLIGHT=4 run3 "qrv-b2-upload parts, 4" "$B/tests/support/qrv-b2-upload" "$T/archive.zip"
QRV_B2_MAX_PARTS_IN_FLIGHT=0 run3 "qrv-b2-upload parts, all" "$B/tests/support/qrv-b2-upload" "$T/archive.zip"
run3 curl
