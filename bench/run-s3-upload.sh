#!/usr/bin/env bash
# One s3rver launcher, one 200 MiB random file, median of 3 runs each: the uploader's multipart
# upload (10 MiB segments, one at a time) and single PUT, against a signed curl -T PUT and a
# curl loop over the same segments plus the completion. MB/s (10^6 bytes) and peak RSS.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${BUILD_DIR:-build}
if [ "${1:-}" != inside ]; then
    exec tests/support/with-s3rver bash "$0" inside
fi
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
size=$((200 * 1024 * 1024))
head -c "$size" /dev/urandom >"$T/big"
mkdir "$T/parts"
split -b 10485760 -d -a 2 "$T/big" "$T/parts/"

curl_multipart() {
    local key=/$QRV_S3_BUCKET/bench/curl-loop id n=0 etag doc="<CompleteMultipartUpload>"
    id=$(tests/support/s3-curl POST "$key?uploads" "" -H "Content-Type:" |
        sed -n 's:.*<UploadId>\(.*\)</UploadId>.*:\1:p')
    for part in "$T"/parts/*; do
        n=$((n + 1))
        etag=$(tests/support/s3-curl PUT "$key?partNumber=$n&uploadId=$id" application/octet-stream \
            -T "$part" -D - -o /dev/null | sed -n 's/^ETag: //Ip' | tr -d '\r')
        doc+="<Part><PartNumber>$n</PartNumber><ETag>$etag</ETag></Part>"
    done
    tests/support/s3-curl POST "$key?uploadId=$id" "" -H "Content-Type:" \
        --data-binary "$doc</CompleteMultipartUpload>" -o /dev/null
}
export -f curl_multipart
export T

contenders=(
    "uploader multipart|$B/bench/s3_upload_bench $T/big multipart bench/ours-"
    "uploader single PUT|$B/bench/s3_upload_bench $T/big single bench/ours-single-"
    "curl -T PUT|tests/support/s3-curl PUT /$QRV_S3_BUCKET/bench/curl-put application/octet-stream -T $T/big -o /dev/null"
    "curl loop, 20 segments|bash -c curl_multipart"
)
printf '%-24s %10s %10s %14s\n' contender seconds MB/s "peak RSS MiB"
for entry in "${contenders[@]}"; do
    name=${entry%%|*}
    command=${entry#*|}
    runs=()
    for _ in 1 2 3; do
        result=$(python3 bench/measure.py $command)
        [ "${result##* }" = 0 ] || { echo "$name failed" >&2; exit 1; }
        runs+=("$result")
    done
    median=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p)
    read -r seconds rss _ <<<"$median"
    awk -v n="$name" -v s="$seconds" -v r="$rss" -v b="$size" \
        'BEGIN { printf "%-24s %10.2f %10.1f %14.1f\n", n, s, b / s / 1e6, r / 1024 }'
done
