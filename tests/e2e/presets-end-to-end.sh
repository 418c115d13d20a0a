#!/usr/bin/env bash
# presets-end-to-end.sh [BUILD_DIR]
# The presets from creation to deletion and back, end to end on a real display: nginx-rtmp on a free loopback port, a private
# keyring, Xvfb, and the program's own main window driven by build/tests/sendaro_e2e.
# Leaves in BUILD_DIR/e2e: NN-step.png screenshots, app-output.log (all output),
# nginx/logs/error.log, support/ (the presets folder's home) and export/.
# Then checks that nginx saw two publishers with the preset's key and that the key appears
# nowhere in the program's output, the presets folder or the exported file.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
out="$build/e2e"
rm -rf "$out/support" "$out/export" "$out/nginx" "$out"/[0-9][0-9]-*.png "$out/app-output.log"
mkdir -p "$out/support" "$out/export" "$out/nginx/logs"

key="e2e-key-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
export QRV_E2E_STREAM_KEY="$key" QRV_E2E_EXPORT_DIR="$out/export" QRV_E2E_SHOTS="$out" \
    QRV_SYSTEM_SUPPORT_DIR="$out/support"

# The test's own error log is copied out before the server's folder goes.
inner='status=0
QT_QPA_PLATFORM=xcb "$1/tests/support/with-keyring" xvfb-run -a -s "-screen 0 1280x800x24" \
    env QT_QPA_PLATFORM=xcb "$2/tests/sendaro_e2e" || status=$?
cp "$QRV_TEST_NGINX_ERROR_LOG" "$3/nginx/logs/error.log" 2>/dev/null || true
exit $status'
status=0
"$src/tests/support/with-rtmp-server.sh" bash -c "$inner" e2e "$src" "$build" "$out" 2>&1 |
    tee "$out/app-output.log" || status=$?
[ "$status" = 0 ] || { echo "presets-end-to-end: the program's run failed ($status)" >&2; exit 1; }

publishes=$(grep -c "publish: name='e2e-key-" "$out/nginx/logs/error.log" || true)
if [ "$publishes" != 2 ]; then
    echo "presets-end-to-end: nginx saw $publishes publishers with the preset's key, expected 2" >&2
    exit 1
fi
if grep -rlF "$key" "$out/app-output.log" "$out/support" "$out/export" >&2; then
    echo "presets-end-to-end: the stream key leaked into the files above" >&2
    exit 1
fi
ls "$out"/[0-9][0-9]-*.png >/dev/null
echo "presets-end-to-end: passed"
