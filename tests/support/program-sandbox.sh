# Sourced by the scripts that start the program: a throw-away home for it, and a release-notes
# service that accepts connections and never answers. Everything started here goes at exit.

# Makes $T, points every folder the program writes at it, and removes it (and the listener)
# when the calling script exits.
sandbox_home() {
    T=$(mktemp -d)
    listener=""
    trap sandbox_cleanup EXIT
    export XDG_DATA_HOME=$T/d XDG_CONFIG_HOME=$T/c XDG_STATE_HOME=$T/st XDG_CACHE_HOME=$T/ca
    export QRV_SYSTEM_SUPPORT_DIR=$T/s
}

sandbox_cleanup() {
    [ -n "$listener" ] && kill "$listener" 2>/dev/null
    rm -rf "$T"
}

# Starts a loopback listener that holds every connection without a reply; sets $listener (its
# PID) and $silent_port. The port is written to a file under a temporary name first, so a
# half-written number is never read.
start_silent_service() {
    local portfile=$T/silent-port
    python3 - "$portfile" <<'PY' &
import os, socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(64)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(s.getsockname()[1]))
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
    silent_port=$(cat "$portfile")
}
