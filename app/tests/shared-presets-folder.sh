#!/usr/bin/env bash
# shared-presets-folder.sh TEST_BINARY
# Makes the machine-wide presets folder with scripts/make-presets-folder.sh, as scripts/run.sh
# does, and checks its mode: 1777 when created, the sticky bit added to a folder without it.
# Then (as root only) puts a preset file of root's in it and runs TEST_BINARY as user 65534,
# who shares the folder but must neither replace nor delete that file.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
binary="$1"
top="$(mktemp -d "${TMPDIR:-/tmp}/shared-presets.XXXXXX")"
trap 'rm -rf "$top"' EXIT
chmod 755 "$top"
export QRV_SYSTEM_SUPPORT_DIR="$top/system"
folder="$QRV_SYSTEM_SUPPORT_DIR/Quorvel/Streaming Presets"

expect_mode() {
    local mode
    mode="$(stat -c %a "$folder")"
    [ "$mode" = 1777 ] || { echo "FAIL: $1: the presets folder has mode $mode, not 1777" >&2; exit 1; }
}
bash "$repo/scripts/make-presets-folder.sh"
expect_mode "a new folder"
chmod 0777 "$folder"
bash "$repo/scripts/make-presets-folder.sh"
expect_mode "an existing folder without the sticky bit"
echo "presets folder: 1777 when made, sticky bit added to an existing one"

other=65534
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: a preset of another user needs root to set up (setpriv)"
    exit 77
fi
# The build folder may be closed to other users (a clone under /root): the test program and the
# streaming library it loads run from a copy in the shared temporary folder.
mkdir -p "$top/bin"
cp "$binary" "$top/bin/"
ldd "$binary" | awk '/libQRVStreamingEngine/ { print $3 }' | xargs -r -I{} cp {} "$top/bin/"
chmod -R a+rX "$top/bin"
cat >"$folder/Theirs.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>version</key>
	<real>1.5</real>
	<key>uniqueID</key>
	<string>4C0FFEE0-1D2E-4A3B-9C4D-5E6F70818293</string>
	<key>destination</key>
	<string>custom</string>
	<key>url</key>
	<string>rtmp://127.0.0.1:1935/live</string>
	<key>videoCodecName</key>
	<string>H.264</string>
	<key>encoderProfile</key>
	<string>H264_Main_AutoLevel</string>
	<key>audioCodecName</key>
	<string>AAC</string>
</dict>
</plist>
PLIST
chmod 644 "$folder/Theirs.plist"
install -d -o $other -g $other "$top/home"
# No session bus: the presets here have no secrets, so nothing asks the keyring.
setpriv --reuid=$other --regid=$other --clear-groups \
    env HOME="$top/home" XDG_CONFIG_HOME="$top/home/.config" XDG_DATA_HOME="$top/home/.local/share" \
    XDG_CACHE_HOME="$top/home/.cache" XDG_RUNTIME_DIR= TMPDIR="$top/home" \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qrv-no-bus QT_QPA_PLATFORM=offscreen \
    LD_LIBRARY_PATH="$top/bin" SHARED_PRESETS_SUPPORT_DIR="$QRV_SYSTEM_SUPPORT_DIR" "$top/bin/$(basename "$binary")"
