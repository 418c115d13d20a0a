#!/usr/bin/env bash
# startup-program.sh SENDARO: the program itself, started as a user starts it (offscreen).
# 1. QRV_TEST_QUIT_AFTER=first-show ends with status 0 once the window has painted, having made
#    the technical-log folder and recorded LastOpenedVersion.
# 2. With a release-notes service that accepts and never answers, QRV_TEST_QUIT_AFTER=200
#    still ends the program: a pending request never holds the exit.
set -euo pipefail
sendaro=$1
T=$(mktemp -d)
listener=""
cleanup() {
    [ -n "$listener" ] && kill "$listener" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT
export XDG_DATA_HOME=$T/d XDG_CONFIG_HOME=$T/c XDG_STATE_HOME=$T/st XDG_CACHE_HOME=$T/ca QRV_SYSTEM_SUPPORT_DIR=$T/s
export QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS

QRV_TEST_QUIT_AFTER=first-show timeout 20 "$sendaro"
test -d "$T/st/Quorvel/Sendaro" || { echo "no technical-log folder" >&2; exit 1; }
grep -q '^LastOpenedVersion=' "$T/c/com.quorvelmedia.Velloria.ini" || { echo "LastOpenedVersion not written" >&2; exit 1; }
grep -q '^QuorvelSendaroFrame=' "$T/c/com.quorvelmedia.Velloria.ini" || { echo "main window frame not kept" >&2; exit 1; }

portfile=$T/port
python3 - "$portfile" <<'PY' &
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(s.getsockname()[1]))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
held = []
while True:
    conn, _ = s.accept()
    held.append(conn)
PY
listener=$!
for _ in $(seq 1 100); do
    [ -s "$portfile" ] && break
    sleep 0.05
done
port=$(cat "$portfile")
QRV_RELEASE_NOTES_URL="http://127.0.0.1:$port/support/release-notes/" QRV_TEST_QUIT_AFTER=200 timeout 20 "$sendaro"
echo "program checks passed"
