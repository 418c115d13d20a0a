#!/usr/bin/env bash
# A support archive of 2,000 logs of 4 KiB and a 100 MiB random clip, given as additional files:
# collect_archive (copy, then zip) against cp -a + zip -r -y -q of the same tree, same run; each
# with and without storing already-compressed media (-n). Then the peak RSS of each.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/support-bench.sh
B=${BUILD_DIR:-build}
enter_support_bench_home
make_support_sources "$T/src"

stored=.mp4:.mov:.gz:.zip:.png:.jpg
ours="$B/tests/collect_archive --dest $T/out --additional $T/src/logs --additional $T/src/clip.mp4"
reference="cp -a $T/src/logs $T/src/clip.mp4 $T/ref/ && cd $T/ref && zip -r -y -q $T/ref.zip ."
reference_stored="cp -a $T/src/logs $T/src/clip.mp4 $T/ref/ && cd $T/ref && zip -r -y -q -n $stored $T/ref.zip ."
clean="rm -rf $T/out/* $T/ref/* $T/ref.zip"

hyperfine -w 1 -r 5 --prepare "$clean" \
    -n "collect_archive (-n $stored)" "$ours" \
    -n "collect_archive (compress all)" "$ours --compress-all" \
    -n "cp -a + zip -r -y -q" "bash -c '$reference'" \
    -n "cp -a + zip -r -y -q -n" "bash -c '$reference_stored'"

echo "-- peak RSS (KiB)"
for name in ours ours_all reference reference_stored; do
    case $name in
    ours) cmd="$ours" ;;
    ours_all) cmd="$ours --compress-all" ;;
    reference) cmd="bash -c '$reference'" ;;
    reference_stored) cmd="bash -c '$reference_stored'" ;;
    esac
    eval "$clean"
    peak_rss "$name" 18 "$cmd"
done
