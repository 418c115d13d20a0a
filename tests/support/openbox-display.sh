# Sourced by the end-to-end runs under a real window manager. It stops, when the script exits,
# every process whose id is added to `pids` (Xvfb and openbox first; the scripts add their own).
# openbox_display OUT WIDTH HEIGHT: an Xvfb of that size on a free display and openbox in its
# stock configuration without the minimize animation (a screenshot then shows where a window
# is, not a frame on its way); DISPLAY is exported once openbox manages the screen. Logs and
# the configuration go to OUT. The caller defines fail MESSAGE.
pids=()
stop_started_processes() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_started_processes EXIT

# Polls a condition every tenth of a second, at most the given number of seconds.
wait_until() {
    local limit=$1; shift
    for _ in $(seq 1 $((limit * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

openbox_display() {
    local out=$1 width=$2 height=$3
    # Xvfb writes the number of the free display it took on the descriptor it is given. -noreset:
    # the server would reset when xprop, polling below, leaves before openbox has connected, and
    # drop openbox's connection if it arrived meanwhile.
    Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp -noreset 3>"$out/display" \
        2>"$out/xvfb.log" &
    pids+=($!)
    wait_until 30 test -s "$out/display" || fail "Xvfb did not start; see $out/xvfb.log"
    export DISPLAY=":$(head -1 "$out/display")"
    sed 's|<animateIconify>yes</animateIconify>|<animateIconify>no</animateIconify>|' /etc/xdg/openbox/rc.xml \
        >"$out/openbox-rc.xml"
    openbox --config-file "$out/openbox-rc.xml" --sm-disable >"$out/openbox.log" 2>&1 &
    pids+=($!)
    wait_until 30 wm_running || fail "openbox did not start; see $out/openbox.log"
}
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
