#!/usr/bin/env bash
# Runs a command beside a private nginx-rtmp server on free loopback ports and stops the server
# (and its publishers) by process id afterwards.
#
#   with-rtmp-server.sh [--publish] command args...
#
# Exports QRV_TEST_RTMP_PORT (chunk size 4096, applications "live" and "vod") and
# QRV_TEST_RTMP_PORT_128 (chunk size 128, application "live"), QRV_TEST_RTMP_DIR (the server's
# folder; "vod" files go in $QRV_TEST_RTMP_DIR/vod). With --publish an ffmpeg test signal
# (H.264 + AAC) is published to live/test on both servers before the command starts.
# Without the nginx RTMP module it fails under CI=true and skips (exit 77) otherwise.
set -euo pipefail

publish=0
if [ "${1:-}" = "--publish" ]; then
  publish=1
  shift
fi

module=/usr/lib/nginx/modules/ngx_rtmp_module.so
if ! command -v nginx >/dev/null || [ ! -f "$module" ]; then
  echo "with-rtmp-server: nginx with libnginx-mod-rtmp is not installed" >&2
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi

dir=$(mktemp -d)
pids=()
cleanup() {
  local i pid
  # Publishers first, the server last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_for_port() {
  local port=$1
  for _ in $(seq 100); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null; then
      return 0
    fi
    kill -0 "${pids[0]}" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

start_server() {
  mkdir -p "$dir/vod"
  cat >"$dir/nginx.conf" <<CONF
load_module $module;
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log info;
events { worker_connections 128; }
rtmp {
    server {
        listen 127.0.0.1:$P1;
        chunk_size 4096;
        application live { live on; record off; }
        application vod { play $dir/vod; }
    }
    server {
        listen 127.0.0.1:$P2;
        chunk_size 128;
        application live { live on; record off; }
    }
}
CONF
  nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" &
  pids=($!)
  wait_for_port "$P1" && wait_for_port "$P2"
}

# Another process may take a port between choosing and binding it: try a few times.
for attempt in 1 2 3 4 5; do
  P1=$(free_port)
  P2=$(free_port)
  if start_server; then
    break
  fi
  kill "${pids[0]}" 2>/dev/null || true
  wait "${pids[0]}" 2>/dev/null || true
  pids=()
  if [ "$attempt" = 5 ]; then
    echo "with-rtmp-server: nginx did not start" >&2
    cat "$dir/error.log" >&2 || true
    exit 1
  fi
done

export QRV_TEST_RTMP_PORT=$P1 QRV_TEST_RTMP_PORT_128=$P2 QRV_TEST_RTMP_DIR=$dir

if [ "$publish" = 1 ]; then
  for port in "$P1" "$P2"; do
    ffmpeg -nostdin -loglevel error -re -f lavfi -i testsrc=size=320x240:rate=25 \
      -f lavfi -i sine=frequency=440:sample_rate=44100 -c:v libx264 -preset ultrafast -g 25 \
      -pix_fmt yuv420p -c:a aac -b:a 64k -f flv "rtmp://127.0.0.1:$port/live/test" &
    pids+=($!)
  done
fi

status=0
"$@" || status=$?
exit $status
