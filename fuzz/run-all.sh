#!/usr/bin/env bash
# Runs every fuzz target of a QRV_FUZZ build briefly over its seed corpus (fuzz/corpus/<target>),
# several targets at a time. Crash inputs found here belong in the corpus as regression seeds.
set -euo pipefail
build=${1:-build-fuzz}
src=$(cd "$(dirname "$0")" && pwd)
seconds=${QRV_FUZZ_SECONDS:-20}
parallel=${QRV_FUZZ_JOBS:-$(nproc)}
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

fuzz_one() {
  local bin=$1 name work corpus=()
  name=$(basename "$bin")
  work="$results/$name"
  mkdir -p "$work/new"
  [ -d "$src/corpus/$name" ] && corpus=("$src/corpus/$name")
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$work/" "$work/new" "${corpus[@]}" >"$work/log" 2>&1; then
    echo "== $name: ok (${seconds}s)"
  else
    echo "== $name: FAILED"
    tail -40 "$work/log"
    touch "$results/failed"
  fi
}

shopt -s nullglob
for bin in "$build"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  fuzz_one "$bin" &
done
wait
[ ! -e "$results/failed" ]
