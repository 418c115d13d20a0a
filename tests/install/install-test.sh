#!/usr/bin/env bash
# install-test.sh BUILD_DIR [SANITIZER_FLAGS]: installs the build into a temporary prefix as a
# user would, builds a small program on the installed package that lists presets, runs it, and
# validates the program's desktop entry and icon. SANITIZER_FLAGS are the flags the library
# was built with, which a program linking it needs too.
set -euo pipefail
build=$(cd "$1" && pwd)
sanitizer_flags=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

fail() {
    echo "install-test: $*" >&2
    exit 1
}

# Whether the program loads the library from the prefix (the same file, however it is reached).
loads_installed_library() {
    local loaded
    loaded=$(ldd "$1" | awk '/libQRVStreamingEngine/ { print $3 }')
    [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$libdir/$soname")" ]
}

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "install failed"; }

# The library under its SONAME, with the development link a build finds.
devlink=$(find "$prefix" -name libQRVStreamingEngine.so -print -quit)
[ -n "$devlink" ] || fail "no libQRVStreamingEngine.so in the prefix"
libdir=$(dirname "$devlink")
soname=$(readelf -d "$devlink" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libQRVStreamingEngine.so.1 ] || fail "SONAME is '$soname'"
[ -L "$libdir/$soname" ] || fail "no $soname link"
[ -f "$prefix/include/QRVStreamingEngine/QRVStreamingPresetController.h" ] || fail "no public headers"
[ -f "$libdir/cmake/QRVStreamingEngine/QRVStreamingEngineConfig.cmake" ] || fail "no package config"

# A program on the installed package only.
cmake -S "$here/consumer" -B "$tmp/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="$sanitizer_flags" -DCMAKE_EXE_LINKER_FLAGS="$sanitizer_flags" >"$tmp/consumer.log" ||
    { cat "$tmp/consumer.log" >&2; fail "find_package(QRVStreamingEngine) failed"; }
cmake --build "$tmp/consumer" >>"$tmp/consumer.log" || { cat "$tmp/consumer.log" >&2; fail "consumer did not build"; }
loads_installed_library "$tmp/consumer/list_presets" || fail "consumer does not load the installed library"

# Three presets saved as the editor saves them, listed through the installed library.
export QRV_SYSTEM_SUPPORT_DIR=$tmp/support XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config
export XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache HOME=$tmp/home
QT_QPA_PLATFORM=offscreen "$build/tests/make_presets" 3 "$QRV_SYSTEM_SUPPORT_DIR"
listed=$("$tmp/consumer/list_presets")
expected=$(printf 'Preset 1\nPreset 2\nPreset 3')
[ "$listed" = "$expected" ] || fail "listed '$listed', expected '$expected'"

# The program finds the library in the prefix; its desktop entry and icon carry the bundle
# identifier.
loads_installed_library "$prefix/bin/sendaro" || fail "the program does not load the installed library"
identifier=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["CFBundleIdentifier"])' \
    "$here/../../app/resources/Info.json.in")
entry=$prefix/share/applications/$identifier.desktop
[ -f "$entry" ] || fail "no desktop entry $identifier.desktop"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qx "Icon=$identifier" "$entry" || fail "desktop entry names another icon"
grep -qx "Exec=sendaro" "$entry" || fail "desktop entry runs another program"
[ -f "$prefix/share/icons/hicolor/256x256/apps/$identifier.png" ] || fail "no hicolor icon"
echo "install-test: installed, consumer listed 3 presets, desktop entry valid"
