# Sourced by the support benchmarks, not run on its own.

# A fresh temporary tree in $T, removed on exit, that every folder the program touches points
# into; the clock reads UTC.
enter_support_bench_home() {
    T=$(mktemp -d)
    trap 'rm -rf "$T"' EXIT
    export XDG_DATA_HOME=$T/d XDG_CONFIG_HOME=$T/c XDG_STATE_HOME=$T/st QRV_SYSTEM_SUPPORT_DIR=$T/s
    export QRV_SYSTEM_LOG_DIR=$T/l HOME=$T/h TZ=UTC TMPDIR=$T/tmp
    mkdir -p "$T/out" "$T/ref" "$T/h" "$T/tmp"
}

# The sources both support benchmarks copy: 2,000 logs of 4 KiB in $1/logs and a 100 MiB random
# clip at $1/clip.mp4.
make_support_sources() {
    mkdir -p "$1/logs"
    python3 - "$1/logs" <<'PY'
import os, sys
line = b"2024-06-10T12:00:00.000000+0000 studio fixture: a log line of the benchmark\n"
body = (line * (4096 // len(line) + 1))[:4096]
for i in range(2000):
    with open(os.path.join(sys.argv[1], f"log-{i:04}.log"), "wb") as f:
        f.write(body)
PY
    head -c 100M /dev/urandom >"$1/clip.mp4"
}

# Runs the shell command $3 and prints "<$1 padded to $2 columns> <peak RSS in KiB>".
peak_rss() {
    python3 - "$1" "$2" "$3" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[3], shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(f"{sys.argv[1]:{sys.argv[2]}} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss}")
PY
}
