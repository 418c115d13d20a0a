#!/usr/bin/env bash
# The acceptance check of the support archive: one collection with collect_archive against the
# real zip, unzip and journalctl, in a temporary tree of its own.
set -euo pipefail
collect=$1
src=${QRV_SOURCE_DIR:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_DATA_HOME=$T/d XDG_CONFIG_HOME=$T/c XDG_STATE_HOME=$T/st QRV_SYSTEM_SUPPORT_DIR=$T/s
export QRV_SYSTEM_LOG_DIR=$T/l HOME=$T/h TZ=UTC TMPDIR=$T/tmp
mkdir -p "$T/s/Quorvel/Streaming Presets" "$T/out" "$T/tmp" "$T/h"
cp "$src/app/tests/data/presets/with-secrets.plist" "$T/s/Quorvel/Streaming Presets/"
"$src/tests/support/make-journal.sh" "$src/app/tests/data/journal/eve.export" "$T/j.journal"
"$collect" --date 2024-06-10T12:00 --dest "$T/out" --sysroot "$src/app/tests/data/sysroot-intel" \
    --journal-file "$T/j.journal" >"$T/result"
cat "$T/result"
Z=$(ls "$T"/out/*.zip)
fail=0
# Listings go to files first: grep -q may stop reading early, and pipefail would count it.
unzip -Z1 "$Z" >"$T/list"
unzip -p "$Z" >"$T/contents"
for e in SystemProfile.spx SystemLogs_2024-06-09.logarchive/journal.log 'Streaming Presets/'; do
    grep -qxF "$e" "$T/list" || { echo "MISSING $e"; fail=1; }
done
if grep -q FIXTURE-SECRET "$T/contents"; then echo "a secret reached the archive"; fail=1; fi
[ "$(stat -c %a "$Z")" = 600 ] || { echo "archive mode $(stat -c %a "$Z")"; fail=1; }
[ -z "$(find "$T/out" -mindepth 1 -type d)" ] || { echo "the support folder is left"; fail=1; }
grep -qx 'tf_263331=orbis_workstation_z9_intel' "$T/result" || { echo "no hardware field"; fail=1; }
[ $fail -eq 0 ] && echo OK
exit $fail
