#!/usr/bin/env bash
# Runs every fuzz target of a QRV_FUZZ build briefly over its seed corpus (fuzz/corpus/<target>).
# Crash inputs found here belong in the corpus as regression seeds.
set -euo pipefail
build=${1:-build-fuzz}
src=$(cd "$(dirname "$0")" && pwd)
seconds=${QRV_FUZZ_SECONDS:-20}
status=0
shopt -s nullglob
for bin in "$build"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  corpus="$src/corpus/$name"
  work=$(mktemp -d)
  echo "== $name (${seconds}s)"
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$work/" "$work" ${corpus:+$( [ -d "$corpus" ] && echo "$corpus")} >"$work/log" 2>&1; then
    tail -40 "$work/log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
