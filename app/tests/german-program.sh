#!/usr/bin/env bash
# german-program.sh SENDARO: the program started by a user who works in German (run inside
# tests/support/with-german-locale and tests/support/with-keyring), whose presets folder holds
# two presets of the current version with frame rates 29.97 and 59.94 and one of version 1.2.
# The program lists them at start; it must report and rewrite only the older one, and leave
# the other two files byte for byte, with their modification times.
set -euo pipefail
sendaro=$1
. "$(dirname "$0")/../../tests/support/program-sandbox.sh"
sandbox_home
export QT_QPA_PLATFORM=offscreen

# The German locale is in effect: the shell itself prints a comma.
[ "$(printf '%.2f' 29,97)" = "29,97" ] || { echo "the German locale is not in effect" >&2; exit 1; }

folder="$QRV_SYSTEM_SUPPORT_DIR/Quorvel/Streaming Presets"
mkdir -p "$folder"
preset() { # VERSION FRAMERATE UUID
    cat <<XML
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>version</key>
	<real>$1</real>
	<key>uniqueID</key>
	<string>$3</string>
	<key>destination</key>
	<string>custom</string>
	<key>url</key>
	<string>rtmp://127.0.0.1:1935/live</string>
	<key>videoCodecName</key>
	<string>H.264</string>
	<key>framerate</key>
	<real>$2</real>
	<key>audioCodecName</key>
	<string>AAC</string>
</dict>
</plist>
XML
}
preset 1.5 29.97 0F1C5A4E-7A0B-4B71-9F0A-0000000000A1 >"$folder/NTSC.plist"
preset 1.5 59.94 0F1C5A4E-7A0B-4B71-9F0A-0000000000A2 >"$folder/NTSC 60.plist"
preset 1.2 29.97 0F1C5A4E-7A0B-4B71-9F0A-0000000000A3 >"$folder/Old.plist"
touch -d '2020-01-01 12:00:00' "$folder"/*.plist
cp "$folder/NTSC.plist" "$folder/NTSC 60.plist" "$T/"
before=$(stat -c '%y' "$folder/NTSC.plist" "$folder/NTSC 60.plist")

fail() { echo "$1" >&2; cat "$T/out" >&2; exit 1; }
# The older preset is re-saved once the keyring is ready, after the window shows: the program
# runs until it reports that, then ends as at log-out.
"$sendaro" >"$T/out" &
pid=$!
for _ in $(seq 200); do
    grep -q 'was updated' "$T/out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"
[ "$(grep -c 'was updated' "$T/out")" = 1 ] || fail "not exactly one preset reported as updated"
grep -qx 'Preset: Old was updated' "$T/out" || fail "the older preset was not reported"
cmp -s "$T/NTSC.plist" "$folder/NTSC.plist" || fail "NTSC.plist was rewritten"
cmp -s "$T/NTSC 60.plist" "$folder/NTSC 60.plist" || fail "NTSC 60.plist was rewritten"
[ "$(stat -c '%y' "$folder/NTSC.plist" "$folder/NTSC 60.plist")" = "$before" ] || fail "modification times changed"
# The older file now holds the current version and its frame rate as it was.
python3 - "$folder/Old.plist" <<'PY' || fail "Old.plist does not hold version 1.5 and 29.97"
import plistlib, sys
d = plistlib.load(open(sys.argv[1], "rb"))
sys.exit(0 if d["version"] == 1.5 and d["framerate"] == 29.97 else 1)
PY
grep -q '<real>1.5</real>' "$folder/Old.plist" || fail "Old.plist has no <real>1.5</real>"
echo "program checks passed"
