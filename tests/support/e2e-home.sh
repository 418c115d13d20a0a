# Sourced by the end-to-end runs. e2e_home OUT: a fresh OUT holding the program's private home
# (HOME, the XDG folders, the machine-wide support folder under OUT/home), its temporary folder
# OUT/tmp, and the screenshots (QRV_E2E_SHOTS=OUT).
e2e_home() {
    local out=$1
    rm -rf "$out"
    mkdir -p "$out/home" "$out/tmp"
    mkdir -p -m 0700 "$out/home/runtime"
    export QRV_E2E_SHOTS="$out" HOME="$out/home" TZ=UTC XDG_RUNTIME_DIR="$out/home/runtime"
    export XDG_DATA_HOME="$out/home/data" XDG_CONFIG_HOME="$out/home/config" XDG_STATE_HOME="$out/home/state"
    export XDG_CACHE_HOME="$out/home/cache" QRV_SYSTEM_SUPPORT_DIR="$out/home/system"
}
