#!/usr/bin/env bash
# presets-keyboard-window-manager.sh [BUILD_DIR]
# The program itself (build/app/sendaro) on a small screen under a real window manager: its own
# Xvfb at 1366x768 and openbox (stopped by their process ids), a private keyring, the program at
# QT_SCALE_FACTOR=2 as on a laptop with a doubled desktop, driven with xdotool as a user does.
# 1. The main window opens with its frame (title bar included) inside the screen.
# 2. A custom RTMP preset made with the keyboard alone: Ctrl+N, arrows to the custom tile,
#    Return, the fields typed in the order the sheet shows them, Tab to Apply, Space. Its file is
#    saved without the stream key, which is in the keyring.
# 3. Down and Return in the list open that preset (the reload after Apply leaves nothing selected:
#    the first Down selects the first row); its name retyped and Apply clicked with the mouse at
#    its place on the screen renames it. The contact window opens inside the screen, at its top.
# 4. A frame kept above the screen (as older versions saved it) comes back inside at the next start.
# 5. Alpha, Bravo and Charlie, their stream keys in the keyring: at start-up, and after Duplicate,
#    Delete and Apply on the middle row, one Down goes on from the selected row, or selects the
#    first row where the change leaves nothing selected, and the action after it (Ctrl+D, Return,
#    Ctrl+Backspace answered with Return) lands on that row and no other.
# Leaves in BUILD_DIR/e2e/presets-keyboard-wm: NN-step.png screenshots and the logs.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
out="$build/e2e/presets-keyboard-wm"

if [ "${2:-}" != --inside ]; then
    source "$src/tests/support/e2e-home.sh"
    e2e_home "$out"
    exec "$src/tests/support/with-keyring" "$0" "$build" --inside
fi

# with-keyring gave the keyring a home of its own; the program's settings and presets stay here.
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/config" XDG_DATA_HOME="$out/home/data"
export XDG_STATE_HOME="$out/home/state" XDG_CACHE_HOME="$out/home/cache" QRV_SYSTEM_SUPPORT_DIR="$out/home/system"
# The version check asks a closed loopback port and finds nothing.
export QRV_RELEASE_NOTES_URL=http://127.0.0.1:9/
presets="$QRV_SYSTEM_SUPPORT_DIR/Quorvel/Streaming Presets"
qrv_preset="$build/tests/support/qrv-preset"
settings="$XDG_CONFIG_HOME/com.quorvelmedia.Velloria.ini"
screen_w=1366
screen_h=768

fail() { echo "presets-keyboard-window-manager: $*" >&2; exit 1; }
source "$src/tests/support/openbox-display.sh"
shot=0
screenshot() {
    shot=$((shot + 1))
    import -window root "$out/$(printf %02d "$shot")-$1.png"
}

openbox_display "$out" "$screen_w" "$screen_h"

program_pid=
start_program() {
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$build/app/sendaro" >>"$out/program.log" 2>&1 &
    program_pid=$!
    pids+=($program_pid)
}
stop_program() {
    xdotool windowactivate --sync "$main" key --delay 100 ctrl+w
    wait_until 20 bash -c "! kill -0 $program_pid 2>/dev/null" || fail "the program did not quit on Ctrl+W"
}
# The window of that title, once mapped.
find_window() {
    local id
    for _ in $(seq 1 200); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# The frame of a window, title bar and borders included: "x y width height" (xwininfo gives
# the window's place on the screen; xdotool's adds the title bar once more under openbox).
frame_of() {
    local info x y w h left right top bottom
    info=$(xwininfo -id "$1")
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    w=$(sed -n 's/^ *Width: *//p' <<<"$info")
    h=$(sed -n 's/^ *Height: *//p' <<<"$info")
    read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    echo $((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))
}
inside() {
    local x y w h
    read -r x y w h < <(frame_of "$1")
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le $screen_w ] && [ $((y + h)) -le $screen_h ]
}
# The program places a window again once the window manager has framed it: wait for that.
expect_inside() {
    local name=$1 x y w h
    wait_until 10 inside "$2" || true
    read -r x y w h < <(frame_of "$2")
    inside "$2" || fail "the $name's frame $x $y ${w}x$h is not inside the ${screen_w}x$screen_h screen"
    echo "ok: the $name's frame $x $y ${w}x$h is inside the screen"
}
# Waits until the window has a frame from the window manager (its extents are set).
framed() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q "= "; }
# The identifier in a listed preset's file.
uuid_of() {
    grep -A1 '<key>uniqueID</key>' "$presets/$1.plist" | sed -n 's/.*<string>\(.*\)<\/string>.*/\1/p'
}
# The stream key the keyring holds for a preset's identifier; empty when it holds none.
key_of() { secret-tool lookup service "com.quorvelmedia.Velloria.$1.streamKey" account "$1" || true; }
# The presets folder's files, for the failure messages.
listed() { ls "$presets" | tr '\n' ' '; }
# Moves the pointer to where the editor's Apply button shows: the bottom right corner, inside
# the dialog's margins (doubled at this scale).
point_at_apply() {
    local fx fy fw fh
    read -r fx fy fw fh < <(frame_of "$1")
    xdotool mousemove --sync $((fx + fw - 60)) $((fy + fh - 40))
}
# Another window of the program than the main one, titled as it, holds the focus: an alert.
alert_active() {
    local active
    active=$(xdotool getactivewindow 2>/dev/null) || return 1
    [ "$active" != "$main" ] && [ "$(xdotool getwindowname "$active" 2>/dev/null)" = Sendaro ]
}
# Answers the delete confirmation with Return, its first button being Delete.
confirm_delete() {
    wait_until 20 alert_active || fail "$1: Ctrl+Backspace brought no confirmation"
    xdotool key Return
}
# Waits until the preset's file is gone, and checks that its stream key went with it.
expect_deleted() {
    wait_until 20 test ! -e "$presets/$2.plist" || fail "$1: $2 was not deleted; the folder holds $(listed)"
    [ -z "$(key_of "$3")" ] || fail "$1: $2's stream key stayed in the keyring"
}
# Each NAME=KEY preset is still listed, its stream key in the keyring.
expect_kept() {
    local step=$1 pair name
    shift
    for pair in "$@"; do
        name=${pair%%=*}
        [ -f "$presets/$name.plist" ] || fail "$step: $name was deleted"
        [ "$(key_of "$(uuid_of "$name")")" = "${pair#*=}" ] || fail "$step: $name lost its stream key"
    done
}

# 1. The main window.
start_program
main=$(find_window Sendaro) || fail "no main window; see $out/program.log"
wait_until 20 framed "$main" || fail "the main window got no frame"
expect_inside "main window" "$main"
screenshot main-window

# 2. A custom RTMP preset from the keyboard alone.
key="kbd-key-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
xdotool windowactivate --sync "$main" key --delay 100 ctrl+n
sheet=$(find_window "Streaming Preset") || fail "Ctrl+N opened no editor"
wait_until 20 framed "$sheet" || fail "the editor got no frame"
expect_inside "editor" "$sheet"
xdotool key --delay 150 Right Right Right
screenshot tile-focused
xdotool key --delay 150 Right Right Return
screenshot custom-chosen-focused
xdotool key --delay 100 Tab ctrl+a
xdotool type --delay 60 "Keyboard Made"
xdotool key --delay 100 Tab Tab
xdotool type --delay 60 "127.0.0.1"
xdotool key --delay 100 Tab Tab
xdotool type --delay 60 "live"
xdotool key --delay 100 Tab
xdotool type --delay 60 "$key"
screenshot custom-editor-typed
# After the stream key: Show, authentication, profile, test, resolution, frame rate, quality,
# sample rate, Cancel, Apply.
xdotool key --delay 100 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
screenshot apply-focused
xdotool key space
wait_until 20 test -f "$presets/Keyboard Made.plist" || fail "the keyboard-made preset was not saved"
echo "ok: the keyboard-made preset is saved"
if grep -qF "$key" "$presets/Keyboard Made.plist"; then fail "the stream key is in the preset file"; fi
[ "$(key_of "$(uuid_of "Keyboard Made")")" = "$key" ] || fail "the keyring does not hold the preset's stream key"
echo "ok: the stream key is in the keyring"
grep -q 'rtmp://127.0.0.1:1935/live' "$presets/Keyboard Made.plist" || fail "the preset's URL is not the typed one"
screenshot list-with-preset

# 3. Down selects it, Return opens it; Apply clicked where it shows.
xdotool windowactivate --sync "$main" key --delay 150 Down Return
sheet=$(find_window "Streaming Preset") || fail "Return opened no editor"
wait_until 20 framed "$sheet" || fail "the editor got no frame"
expect_inside "editor" "$sheet"
# The sheet opens on its first control, the tiles; Tab goes on to the name.
xdotool key --delay 100 Tab ctrl+a
xdotool type --delay 60 "Renamed"
point_at_apply "$sheet"
screenshot pointer-on-apply
xdotool click 1
# The renamed file is written first and the old one removed after it: the rename is done once
# both hold.
renamed() { [ -f "$presets/Renamed.plist" ] && [ ! -e "$presets/Keyboard Made.plist" ]; }
if ! wait_until 20 renamed; then
    [ -f "$presets/Renamed.plist" ] || fail "clicking Apply did not rename the preset"
    fail "the old file stayed"
fi
echo "ok: Apply clicked on the screen renamed the preset"

# The contact window, taller than this screen, opens at its top and scrolls.
xdotool windowactivate --sync "$main" key --delay 200 alt+h c
contact=$(find_window "Contact Quorvel Support") || fail "Help > Contact Support opened no window"
wait_until 20 framed "$contact" || fail "the contact window got no frame"
expect_inside "contact window" "$contact"
read -r _ cy _ < <(frame_of "$contact")
[ "$cy" = 0 ] || fail "the contact window, taller than the screen, does not open at its top (y $cy)"
screenshot contact-window
stop_program
frame=$(sed -n 's/^QuorvelSendaroFrame=//p' "$settings")
read -r fx fy _ < <(echo "$frame")
[ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] || fail "the frame was kept outside the screen: $frame"

# 4. A frame kept above the screen comes back inside.
sed -i 's/^QuorvelSendaroFrame=.*/QuorvelSendaroFrame=0 -16 560 560/' "$settings"
start_program
main=$(find_window Sendaro) || fail "no main window at the second start"
wait_until 20 framed "$main" || fail "the main window got no frame"
expect_inside "main window after a frame kept above the screen" "$main"
screenshot main-window-after-bad-frame
stop_program

# 5. The keyboard's row after each change of the list.
rm -f "$presets"/*.plist
for name in Alpha Bravo Charlie; do
    "$qrv_preset" save "$name" rtmp://127.0.0.1:1935/live "$key-$name" || fail "$name could not be saved"
done
uuid_alpha=$(uuid_of Alpha)
uuid_bravo=$(uuid_of Bravo)
start_program
main=$(find_window Sendaro) || fail "no main window at the third start"
wait_until 20 framed "$main" || fail "the main window got no frame"

# At start-up nothing is selected: the first Down selects Alpha, the second Bravo, which Ctrl+D
# duplicates.
xdotool windowactivate --sync "$main" key --delay 150 Down Down ctrl+d
wait_until 20 test -f "$presets/Bravo copy 1.plist" ||
    fail "start-up: two Downs and Ctrl+D did not duplicate Bravo; the folder holds $(listed)"
screenshot start-up-down-down-duplicate
echo "ok: at start-up the first Down selects the first row"

# Duplicate keeps Bravo selected, its copy below it: one Down selects the copy, which
# Ctrl+Backspace and Return delete.
copy_uuid=$(uuid_of "Bravo copy 1")
xdotool windowactivate --sync "$main" key --delay 150 Down ctrl+BackSpace
confirm_delete Duplicate
expect_deleted Duplicate "Bravo copy 1" "$copy_uuid"
expect_kept Duplicate Alpha="$key-Alpha" Bravo="$key-Bravo" Charlie="$key-Charlie"
screenshot duplicate-down-delete
echo "ok: after Duplicate one Down and Delete take the copy below the selected row"

# Delete of Bravo, the middle row, leaves nothing selected: one Down selects Alpha, the first
# row, which Ctrl+D duplicates.
xdotool windowactivate --sync "$main" key --delay 150 Down Down ctrl+BackSpace
confirm_delete Delete
expect_deleted Delete Bravo "$uuid_bravo"
expect_kept Delete Alpha="$key-Alpha" Charlie="$key-Charlie"
xdotool windowactivate --sync "$main" key --delay 150 Down ctrl+d
wait_until 20 test -f "$presets/Alpha copy 1.plist" ||
    fail "Delete: one Down and Ctrl+D did not duplicate Alpha, the first row; the folder holds $(listed)"
screenshot delete-down-duplicate
echo "ok: after Delete one Down and the action land on the first row"

# Alpha stays selected above its copy, now the middle row: one Down selects the copy and Return
# opens it. Renamed Bravo and applied, the list is read anew with nothing selected: one Down
# selects Alpha, the first row, which Ctrl+Backspace and Return delete.
xdotool windowactivate --sync "$main" key --delay 150 Down Return
sheet=$(find_window "Streaming Preset") || fail "Apply: Down and Return opened no editor"
wait_until 20 framed "$sheet" || fail "the editor got no frame"
xdotool key --delay 100 Tab ctrl+a
xdotool type --delay 60 "Bravo"
point_at_apply "$sheet"
xdotool click 1
wait_until 20 test -f "$presets/Bravo.plist" || fail "Apply: the copy was not renamed Bravo"
[ ! -e "$presets/Alpha copy 1.plist" ] || fail "Apply: Down and Return did not open the copy below Alpha"
xdotool windowactivate --sync "$main" key --delay 150 Down ctrl+BackSpace
confirm_delete Apply
expect_deleted Apply Alpha "$uuid_alpha"
# Bravo is Alpha's copy: Alpha's key, under an identifier of its own.
expect_kept Apply Bravo="$key-Alpha" Charlie="$key-Charlie"
screenshot apply-down-delete
echo "ok: after Apply one Down and Delete take the first row"
stop_program
if grep -rqF "$key" "$out/program.log" "$QRV_SYSTEM_SUPPORT_DIR" "$XDG_CONFIG_HOME"; then
    fail "the stream key reached a log or a file"
fi
echo "presets-keyboard-window-manager: passed"
