#!/usr/bin/env bash
# The wizard's copy phase of a new support folder (2,000 logs of 4 KiB and a 100 MiB random clip
# as attached files, the support-archive benchmark's sources) against cp -a of the same sources;
# then the folder zipper on 100 MiB of random data against zip -X -q of the same file. Peak RSS of
# each after the timings.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${BUILD_DIR:-build}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_DATA_HOME=$T/d XDG_CONFIG_HOME=$T/c XDG_STATE_HOME=$T/st QRV_SYSTEM_SUPPORT_DIR=$T/s
export QRV_SYSTEM_LOG_DIR=$T/l HOME=$T/h TZ=UTC TMPDIR=$T/tmp QT_QPA_PLATFORM=offscreen
mkdir -p "$T/src/logs" "$T/out" "$T/ref" "$T/h" "$T/tmp"
python3 - "$T/src/logs" <<'PY'
import os, sys
line = b"2024-06-10T12:00:00.000000+0000 studio fixture: a log line of the benchmark\n"
body = (line * (4096 // len(line) + 1))[:4096]
for i in range(2000):
    with open(os.path.join(sys.argv[1], f"log-{i:04}.log"), "wb") as f:
        f.write(body)
PY
head -c 100M /dev/urandom >"$T/src/clip.mp4"

ours_copy="$B/bench/wizard_bench copy $T/out/support $T/src/logs $T/src/clip.mp4"
reference_copy="cp -a $T/src/logs $T/src/clip.mp4 $T/ref/"
ours_zip="$B/bench/wizard_bench zip $T/src/clip.mp4"
reference_zip="zip -X -q $T/ref.zip $T/src/clip.mp4"
clean="rm -rf $T/out/* $T/ref/* $T/ref.zip"

echo "-- copy phase (the program's start, linking the whole support stack, is timed on its own last)"
hyperfine -w 1 -r 5 --prepare "$clean" -n "wizard copy phase" "$ours_copy" -n "cp -a" "$reference_copy" \
    -n "wizard_bench start only" "$B/bench/wizard_bench start"
echo "-- folder zipper, 100 MiB random"
hyperfine -w 1 -r 5 --prepare "$clean" -n "Zipper::zip" "$ours_zip" -n "zip -X -q" "$reference_zip"

echo "-- peak RSS (KiB)"
for name in ours_copy reference_copy ours_zip reference_zip; do
    eval "$clean"
    python3 - "$name" "${!name}" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[2], shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(f"{sys.argv[1]:16} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss}")
PY
done
