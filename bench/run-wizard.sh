#!/usr/bin/env bash
# The wizard's copy phase of a new support folder (2,000 logs of 4 KiB and a 100 MiB random clip
# as attached files, the support-archive benchmark's sources) against cp -a of the same sources;
# then the folder zipper on 100 MiB of random data against zip -X -q of the same file. Peak RSS of
# each after the timings.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/support-bench.sh
B=${BUILD_DIR:-build}
enter_support_bench_home
export QT_QPA_PLATFORM=offscreen
make_support_sources "$T/src"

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
    peak_rss "$name" 16 "${!name}"
done
