#!/usr/bin/env bash
# contact-support-window-manager.sh [BUILD_DIR]
# The contact-support window under a real window manager: its own Xvfb and openbox (stopped by
# their process ids), a private session bus, three presets in the list, and the program itself
# (build/tests/contact_support_wm_e2e: the program with a driver in its event loop, the fake B2
# service holding the upload and the fake desk inside it), driven by xdotool.
# Leaves in BUILD_DIR/e2e/contact-support-wm: NN-step.png screenshots and program.log (one
# "ok:" or "FAIL:" line per check). Then checks that quitting mid-upload with Ctrl+Q, after the
# program saw its archive there, left nothing in the program's temporary folder; and the same for
# SIGTERM, SIGHUP and SIGINT mid-upload, each in a run of its own (program-SIG.log), and SIGTERM
# with SIGHUP arriving while the program quits, as systemd ends a session (program-TERM+HUP.log).
# The desktop's opener (xdg-open) is one that finds no web browser: it exits with status 3.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
out="$build/e2e/contact-support-wm"
source "$src/tests/support/e2e-home.sh"
e2e_home "$out"
# The version check asks a closed loopback port and finds nothing.
export QRV_RELEASE_NOTES_URL=http://127.0.0.1:9/
"$build/tests/make_presets" 3 "$QRV_SYSTEM_SUPPORT_DIR" >/dev/null

fail() { echo "contact-support-window-manager: $*" >&2; exit 1; }
source "$src/tests/support/openbox-display.sh"
openbox_display "$out" 1280 800

# A desktop whose opener finds no web browser, as xdg-open says it: exit status 3.
mkdir -p "$out/bin"
printf '#!/bin/sh\necho "xdg-open: no method available for opening $1" >&2\nexit 3\n' >"$out/bin/xdg-open"
chmod +x "$out/bin/xdg-open"
export PATH="$out/bin:$PATH" QRV_E2E_OPENER="$out/bin/xdg-open"

# The program as a desktop session starts it: the signals that end a session take their default
# actions, whatever this script was started with.
program=(env --default-signal=TERM,HUP,INT QT_QPA_PLATFORM=xcb "$build/tests/contact_support_wm_e2e")
status=0
dbus-run-session -- env TMPDIR="$out/tmp" "${program[@]}" >"$out/program.log" 2>&1 || status=$?
cat "$out/program.log"
[ "$status" = 0 ] || fail "the program's run failed ($status); see $out/program.log"
grep -q "^ok: the program is no longer active" "$out/program.log" || fail "the run stopped early"
grep -q "^ok: the archive is in the temporary folder before quitting" "$out/program.log" ||
    fail "the run did not quit mid-upload"
[ -z "$(ls -A "$out/tmp")" ] || fail "quitting mid-upload left in the temporary folder: $(ls -A "$out/tmp")"
if grep -q fake-secret- "$out/program.log"; then fail "a secret reached the output"; fi

# The end of the desktop session mid-upload (log-out and shut-down send SIGTERM, a closed session
# SIGHUP, Ctrl+C SIGINT; systemd ends a session with SIGTERM and then SIGHUP) quits as File > Quit
# does: status 0, the archive removed.
for signal in TERM HUP INT TERM+HUP; do
    mkdir -p "$out/tmp-$signal" "$out/SIG$signal"
    status=0
    dbus-run-session -- env TMPDIR="$out/tmp-$signal" QRV_E2E_SHOTS="$out/SIG$signal" \
        QRV_E2E_END_SIGNAL=$signal "${program[@]}" >"$out/program-$signal.log" 2>&1 || status=$?
    cat "$out/program-$signal.log"
    [ "$status" = 0 ] || fail "SIG$signal mid-upload ended the program with status $status"
    grep -q "^ok: the archive is in the temporary folder before SIG$signal" "$out/program-$signal.log" ||
        fail "the SIG$signal run did not reach the upload"
    [ -z "$(ls -A "$out/tmp-$signal")" ] ||
        fail "SIG$signal mid-upload left in the temporary folder: $(ls -A "$out/tmp-$signal")"
done
ls "$out"/*error-alert.png "$out"/*delete-warning.png "$out"/*minimized.png "$out"/*restored.png \
    "$out"/*uploading.png "$out"/*file-menu-during-upload.png "$out"/*preset-selected-during-upload.png \
    "$out"/*sheet-closed-upload-cancelled.png "$out"/*new-run.png "$out"/*other-program-active.png \
    "$out"/*active-again.png "$out"/*window-closed-mid-upload.png "$out"/*about-panel.png \
    "$out"/*no-browser-alert.png "$out"/*sheet-escaped-upload-cancelled.png "$out"/*start-screen-focus.png \
    "$out"/*incident-form-focus.png >/dev/null
echo "contact-support-window-manager: passed"
