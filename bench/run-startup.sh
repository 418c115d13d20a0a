#!/usr/bin/env bash
# Start-up time of the program to its first painted main window, against bare_hello (a
# QApplication with a label) and bare_hello with a menu-bar main window, offscreen and under
# Xvfb; then the same launch while the release-notes service accepts and never answers.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${BUILD_DIR:-build}
. tests/support/program-sandbox.sh
sandbox_home
export QRV_TEST_QUIT_AFTER=first-show XDG_RUNTIME_DIR=$T/run
mkdir -p "$T/s/Quorvel" "$T/run"
chmod 700 "$T/run"

runs() {
    hyperfine -N -w 3 -r 20 --export-markdown "$T/$1.md" \
        -n bare_hello "$B/bench/bare_hello" \
        -n bare_hello_menus "env BARE_HELLO_MENUS=1 $B/bench/bare_hello" \
        -n sendaro "$B/app/sendaro"
    cat "$T/$1.md"
}

echo "-- offscreen"
QT_QPA_PLATFORM=offscreen runs offscreen
echo "-- Xvfb"
env -u QT_QPA_PLATFORM xvfb-run -a bash -c "$(declare -f runs); B=$B T=$T runs xvfb"

echo "-- release-notes service that accepts and never answers"
start_silent_service
QT_QPA_PLATFORM=offscreen hyperfine -N -w 3 -r 20 \
    -n answered-never "env QRV_RELEASE_NOTES_URL=http://127.0.0.1:$silent_port/support/release-notes/ $B/app/sendaro" \
    -n no-service "env QRV_RELEASE_NOTES_URL=http://127.0.0.1:1/support/release-notes/ $B/app/sendaro"
start=$(date +%s%N)
QT_QPA_PLATFORM=offscreen QRV_TEST_QUIT_AFTER=200 \
    QRV_RELEASE_NOTES_URL=http://127.0.0.1:$silent_port/support/release-notes/ timeout 10 "$B/app/sendaro"
echo "QRV_TEST_QUIT_AFTER=200 with the silent service: exit after $(( ($(date +%s%N) - start) / 1000000 )) ms"
