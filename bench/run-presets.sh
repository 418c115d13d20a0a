#!/usr/bin/env bash
# Listing 1,000 and 10,000 preset files written by plistlib: the library against Python's
# os.listdir + plistlib.load + natural sort, same folder, one run; then one lookup by uniqueID.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Listing never reads secrets; a bus that leads nowhere keeps any keyring out of it.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qrv-bench-no-bus
for n in 1000 10000; do
    last=$(python3 bench/make_presets.py "$work/$n" "$n")
    echo "-- presets() over $n files of $(du -b "$work/$n/Preset 0.plist" | cut -f1) bytes"
    hyperfine -N -w2 -r10 "build/bench/list_presets $work/$n" "python3 bench/list_presets.py $work/$n"
done
echo "-- presetWithUniqueID over 10000 files"
hyperfine -N -w2 -r10 "build/bench/list_presets $work/10000 $last" "python3 bench/list_presets.py $work/10000 $last"
