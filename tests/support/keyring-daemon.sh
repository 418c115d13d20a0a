# shellcheck shell=bash
# Sourced by the keyring harnesses (with-keyring, keyring-locked-on-disk): the gnome-keyring
# daemon that serves the session bus's secret service, whoever started it (the wrapper, or the
# bus when a call found none).

# The process id of the daemon that owns org.freedesktop.secrets on the session bus; nothing
# (status 1) when none does.
keyring_daemon_pid() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
        awk '/uint32/ { print $2; found = 1 } END { exit !found }'
}

# Whether the process has ended (a zombie waiting for its parent has).
keyring_daemon_gone() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
    [[ "$state" == Z* ]]
}

# Stops the daemon PID, gone once this returns (status 0); a test may have stopped it with SIGSTOP
# to play a service that hangs, so it is let go on first. Status 1 when it would not end.
keyring_daemon_stop() {
    local pid=$1
    kill -CONT "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 600); do
        keyring_daemon_gone "$pid" && return 0
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    return 1
}
