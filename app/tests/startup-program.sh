#!/usr/bin/env bash
# startup-program.sh SENDARO: the program itself, started as a user starts it (offscreen).
# 1. QRV_TEST_QUIT_AFTER=first-show ends with status 0 once the window has painted, having made
#    the technical-log folder and recorded LastOpenedVersion, under umask 000 with nothing another
#    user may write.
# 2. With a release-notes service that accepts and never answers, QRV_TEST_QUIT_AFTER=200
#    still ends the program: a pending request never holds the exit.
set -euo pipefail
sendaro=$1
. "$(dirname "$0")/../../tests/support/program-sandbox.sh"
sandbox_home
export QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS

# A first start under umask 000: nothing the program makes (folders, defaults, logs) may be
# written by another user; only the shared presets folder is, and it is sticky.
(umask 000 && QRV_TEST_QUIT_AFTER=first-show timeout 20 "$sendaro")
loose=$(find "$T" -mindepth 1 ! -type l -perm /022 ! -perm -1000 -printf '%m %P\n')
[ -z "$loose" ] || { printf 'writable by other users:\n%s\n' "$loose" >&2; exit 1; }
test -d "$T/st/Quorvel/Sendaro" || { echo "no technical-log folder" >&2; exit 1; }
grep -q '^LastOpenedVersion=' "$T/c/com.quorvelmedia.Velloria.ini" || { echo "LastOpenedVersion not written" >&2; exit 1; }
grep -q '^QuorvelSendaroFrame=' "$T/c/com.quorvelmedia.Velloria.ini" || { echo "main window frame not kept" >&2; exit 1; }

start_silent_service
QRV_RELEASE_NOTES_URL="http://127.0.0.1:$silent_port/support/release-notes/" QRV_TEST_QUIT_AFTER=200 timeout 20 "$sendaro"
echo "program checks passed"
