#!/usr/bin/env bash
# The contact road with two 100 MiB random files and the Intel system fixture (with its journal):
# contact_road_bench ("New Ticket" to the next steps: collect, zip, upload to the fake B2 process)
# against collect_archive of the same inputs + curl --data-binary @archive to the same fake, one
# run each. Wall time, peak RSS, and the longest gap between the window's 16 ms ticks; then the
# turning ring's CPU over 10 s against an idle window.
set -euo pipefail
cd "$(dirname "$0")/.."
B=$(cd "${BUILD_DIR:-build}" && pwd)
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_DATA_HOME=$T/d XDG_CONFIG_HOME=$T/c XDG_STATE_HOME=$T/st QRV_SYSTEM_SUPPORT_DIR=$T/s
export QRV_SYSTEM_LOG_DIR=$T/l HOME=$T/h TZ=UTC TMPDIR=$T/tmp FAKE_B2="$B/tests/support/fake_b2"
mkdir -p "$T/src" "$T/ref" "$T/h" "$T/tmp"
head -c 100M /dev/urandom >"$T/src/first.mov"
head -c 100M /dev/urandom >"$T/src/second.mov"
tests/support/make-journal.sh app/tests/data/journal/eve.export "$T/j.journal" >/dev/null
sysroot=app/tests/data/sysroot-intel
files=(--additional "$T/src/first.mov" --additional "$T/src/second.mov")

inner='set -euo pipefail
B=$1 T=$2 sysroot=$3; shift 3
echo "-- ours: contact_road_bench"
"$B/bench/contact_road_bench" --sysroot "$sysroot" --journal-file "$T/j.journal" "$@" | grep -v "^link:"

echo "-- reference: collect_archive + curl --data-binary"
start=$(date +%s.%N)
python3 - "$T/rss-collect" "$B/tests/collect_archive" --date "$(date +%Y-%m-%dT%H:%M)" --dest "$T/ref" \
    --sysroot "$sysroot" --journal-file "$T/j.journal" "$@" <<PY
import resource, subprocess, sys
subprocess.run(sys.argv[2:], check=True, stdout=subprocess.DEVNULL)
open(sys.argv[1], "w").write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PY
archive=$(ls "$T"/ref/*.zip)
auth=$(curl -sf -u "$QRV_B2_CREDENTIAL" "$QRV_B2_AUTHORIZE_URL")
api=$(python3 -c "import json,sys; print(json.loads(sys.argv[1])[\"apiUrl\"])" "$auth")
token=$(python3 -c "import json,sys; print(json.loads(sys.argv[1])[\"authorizationToken\"])" "$auth")
upload=$(curl -sf -H "Authorization: $token" -d "{\"bucketId\":\"$QRV_B2_BUCKET_ID\"}" "$api/b2api/v2/b2_get_upload_url")
url=$(python3 -c "import json,sys; print(json.loads(sys.argv[1])[\"uploadUrl\"])" "$upload")
utoken=$(python3 -c "import json,sys; print(json.loads(sys.argv[1])[\"authorizationToken\"])" "$upload")
sha=$(sha1sum "$archive" | cut -d" " -f1)
python3 - "$T/rss-curl" curl -sf -o /dev/null -H "Authorization: $utoken" -H "X-Bz-File-Name: reference.zip" \
    -H "Content-Type: b2/x-auto" -H "X-Bz-Content-Sha1: $sha" --data-binary "@$archive" "$url" <<PY
import resource, subprocess, sys
subprocess.run(sys.argv[2:], check=True)
open(sys.argv[1], "w").write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PY
end=$(date +%s.%N)
printf "reference: %.2f s wall, peak RSS collect_archive %s KiB, curl %s KiB (archive %s bytes)\n" \
    "$(python3 -c "print($end - $start)")" "$(cat "$T/rss-collect")" "$(cat "$T/rss-curl")" "$(stat -c %s "$archive")"'
tests/support/with-fake-b2 bash -c "$inner" contact-road "$B" "$T" "$sysroot" "${files[@]}"

echo "-- turning ring"
"$B/bench/contact_road_bench" --ring
