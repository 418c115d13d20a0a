#!/usr/bin/env bash
# keyring-end-to-end.sh [BUILD_DIR]
# The real program with the keyring's real prompt, end to end on an X server: a new account's
# keyring (no default collection) with gnome-keyring's prompter, and the program's own windows
# driven with xdotool on the same display.
#  1. A new user makes a preset on the Custom tile, types its server and stream key, applies;
#     the keyring asks for the new keyring's password, which is answered: the key is stored in
#     the keyring and not in the file.
#  2. The program is started again over an older preset file that holds its key in plain text;
#     the list shows and the keyring asks for the new keyring's password (the re-save waits for
#     it). SIGTERM (the session's end) while that prompt is up: the program ends with status 0,
#     the prompt goes away and the file is as it was.
# A road on which gnome-keyring said in its log that it failed on its own to make the new keyring
# is taken again from its start, a few times at most.
# Leaves in BUILD_DIR/e2e/keyring: NN-step.png screenshots and app-output.log.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
out="$build/e2e/keyring"
rm -rf "$out"
mkdir -p "$out"
export QRV_SOURCE_DIR="$src" QRV_E2E_OUT="$out" QRV_E2E_PROGRAM="$build/app/sendaro"

inner='set -euo pipefail
answer="$QRV_SOURCE_DIR/tests/support/answer-keyring-prompt"
fail() { echo "keyring-end-to-end: $*" >&2; exit 1; }
shot() { import -window root "$QRV_E2E_OUT/$1.png" 2>/dev/null || true; }
export QRV_SYSTEM_SUPPORT_DIR="$QRV_E2E_OUT/system" QT_QPA_PLATFORM=xcb
folder="$QRV_SYSTEM_SUPPORT_DIR/Quorvel/Streaming Presets"

start_program() {
    "$QRV_E2E_PROGRAM" >>"$QRV_E2E_OUT/app-output.log" 2>&1 &
    pid=$!
    window=""
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1) && [ -n "$window" ] && return 0
        sleep 0.1
    done
    fail "the main window did not show"
}
# The window of the program named $1, once shown.
window_named() {
    local w=""
    for _ in $(seq 300); do
        w=$(xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | head -1) && [ -n "$w" ] && {
            echo "$w"
            return 0
        }
        sleep 0.1
    done
    return 1
}
# Clicks at x,y inside window $1.
click_in() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# The first pixel of colour $2 in window $1, as "x y", once the window shows it.
find_colour() {
    local at=""
    for _ in $(seq 50); do
        import -window "$1" "$QRV_E2E_OUT/window.png" 2>/dev/null || true
        at=$(convert "$QRV_E2E_OUT/window.png" txt:- 2>/dev/null | grep -m1 "$2" | cut -d: -f1 | tr , " ")
        [ -n "$at" ] && { echo "$at"; return 0; }
        sleep 0.2
    done
    return 1
}
# The vertical centres of the white field boxes down the column x of window $1, one a line.
field_rows() {
    import -window "$1" "$QRV_E2E_OUT/window.png"
    convert "$QRV_E2E_OUT/window.png" -crop "1x10000+$2+0" txt:- |
        awk -F"[,: ]+" "/#FFFFFF/ { if (\$2 != last + 1) { if (n) print (start + last) / 2; start = \$2; n++ } last = \$2 }
                         END { if (n) print (start + last) / 2 }"
}

# 1. A new user: a preset with its key, applied; the new keyring is made through the prompt.
key="e2e-keyring-key-$RANDOM$RANDOM"
start_program
xdotool windowfocus --sync "$window"
xdotool key ctrl+n
sheet=$(window_named "Streaming Preset") || fail "the editor did not open"
at=$(find_colour "$sheet" "#607D8B") || fail "no Custom tile"
read -r x y <<<"$at"
click_in "$sheet" $((x + 8)) $((y + 8))
width=$(xdotool getwindowgeometry "$sheet" | sed -n "s/.*Geometry: \([0-9]*\)x.*/\1/p")
# The custom page shows its fields once the editor has drawn it.
for _ in $(seq 100); do
    mapfile -t rows < <(field_rows "$sheet" $((width * 45 / 100)))
    [ "${#rows[@]}" -ge 5 ] && break
    sleep 0.2
done
[ "${#rows[@]}" -ge 5 ] || fail "the editor shows ${#rows[@]} text fields"
# The text fields from the top (the pop-ups are not white): Name, Server, Port, Application,
# Stream key.
click_in "$sheet" $((width * 45 / 100)) "${rows[0]%.*}"
xdotool key ctrl+a type "E2E Keyring"
click_in "$sheet" $((width * 45 / 100)) "${rows[1]%.*}"
xdotool type "127.0.0.1"
click_in "$sheet" $((width * 45 / 100)) "${rows[3]%.*}"
xdotool type "live"
click_in "$sheet" $((width * 45 / 100)) "${rows[4]%.*}"
xdotool type "$key"
shot 01-typed
xdotool key Return
"$answer" wait-shown || fail "no keyring prompt after Apply"
shot 02-new-keyring-prompt
"$answer" new "chosen-e2e-password" || fail "the prompt was not answered"
file="$folder/E2E Keyring.plist"
for _ in $(seq 100); do [ -f "$file" ] && break; sleep 0.1; done
[ -f "$file" ] || fail "no preset file after Apply"
sleep 0.5
shot 03-applied
grep -qF "$key" "$file" && fail "the key is in the preset file"
id=$(sed -n "/<key>uniqueID<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p}" "$file")
stored=$(secret-tool lookup service "com.quorvelmedia.Velloria.$id.streamKey" account "$id" || true)
# gnome-keyring now and then fails on its own to make the new keyring from the password its
# prompter passed it, says so in its log and ends the prompt as dismissed; the program then rightly
# says it could not store the key. That road is taken again from its start (status 75).
if [ "$stored" != "$key" ] && grep -q "couldn.t create new collection" "$WITH_KEYRING_LOG"; then
    echo "keyring-end-to-end: the keyring failed on its own to make the new keyring; the road is taken again" >&2
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    exit 75
fi
[ "$stored" = "$key" ] || fail "the keyring does not hold the key"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "keyring-end-to-end: a new user applied a preset, the key is in the new keyring"
'

inner_term='set -euo pipefail
answer="$QRV_SOURCE_DIR/tests/support/answer-keyring-prompt"
fail() { echo "keyring-end-to-end: $*" >&2; exit 1; }
export QRV_SYSTEM_SUPPORT_DIR="$QRV_E2E_OUT/system-old" QT_QPA_PLATFORM=xcb
folder="$QRV_SYSTEM_SUPPORT_DIR/Quorvel/Streaming Presets"
mkdir -p "$folder"
file="$folder/Old.plist"
cat >"$file" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>version</key>
	<real>1.2</real>
	<key>uniqueID</key>
	<string>0B5E55ED-0000-4000-8000-00000000E2E0</string>
	<key>destination</key>
	<string>custom</string>
	<key>url</key>
	<string>rtmp://127.0.0.1:1935/live</string>
	<key>key</key>
	<string>plain-old-e2e-key</string>
</dict>
</plist>
PLIST
before=$(sha256sum "$file")
"$QRV_E2E_PROGRAM" >>"$QRV_E2E_OUT/app-output.log" 2>&1 &
pid=$!
"$answer" wait-shown || fail "no keyring prompt for the older preset"
import -window root "$QRV_E2E_OUT/04-prompt-before-sigterm.png" 2>/dev/null || true
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "SIGTERM during the prompt: status $status"
"$answer" wait-gone || fail "the prompt stayed after the program ended"
import -window root "$QRV_E2E_OUT/05-after-sigterm.png" 2>/dev/null || true
[ "$(sha256sum "$file")" = "$before" ] || fail "the older file changed"
echo "keyring-end-to-end: SIGTERM during the prompt ended the program, status 0, prompt gone"
'

status=0
for _attempt in 1 2 3 4; do
    rm -rf "$out/system"
    status=0
    "$src/tests/support/with-keyring" --no-login-collection --prompter bash -c "$inner" 2>&1 |
        tee -a "$out/app-output.log" || status=$?
    [ "$status" = 75 ] || break
done
[ "$status" = 0 ] || { echo "keyring-end-to-end: the new user's road failed" >&2; exit 1; }
"$src/tests/support/with-keyring" --no-login-collection --prompter bash -c "$inner_term" 2>&1 |
    tee -a "$out/app-output.log" || status=$?
[ "$status" = 0 ] || { echo "keyring-end-to-end: the road of the session's end failed" >&2; exit 1; }
echo "keyring-end-to-end: passed"
