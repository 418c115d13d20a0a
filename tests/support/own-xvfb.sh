# Sourced by the harness scripts that need an X server of their own.
# own_xvfb_start LOGFILE: starts Xvfb on a free display and exports DISPLAY once it accepts
# clients; its process id is in OWN_XVFB_PID. own_xvfb_stop stops it again.
OWN_XVFB_PID=""

own_xvfb_start() {
    local log=$1 number="" display_fd
    # Xvfb picks a free display and writes its number here once it accepts clients. -noreset:
    # an X server resets when its last client leaves and drops a client that connects meanwhile,
    # so a window opening while xdotool polls (and closes its connection) would be lost.
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$log" 2>&1 &
    OWN_XVFB_PID=$!
    read -r -t 30 -u "$display_fd" number || true
    exec {display_fd}<&-
    if [ -z "$number" ]; then
        echo "Xvfb did not start:" >&2
        cat "$log" >&2
        return 1
    fi
    export DISPLAY=":$number"
}

own_xvfb_stop() {
    [ -n "$OWN_XVFB_PID" ] || return 0
    kill "$OWN_XVFB_PID" 2>/dev/null || true
    wait "$OWN_XVFB_PID" 2>/dev/null || true
    OWN_XVFB_PID=""
}
