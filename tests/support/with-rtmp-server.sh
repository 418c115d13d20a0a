#!/usr/bin/env bash
# Runs a command beside an nginx-rtmp server on free loopback ports and exports
# QRV_TEST_RTMP_PORT (chunk size 4096; applications "live", "closed" and "vod", whose
# files are in QRV_TEST_RTMP_VOD_DIR) and QRV_TEST_RTMP_PORT_128 (chunk size 128,
# application "live").
#
#   with-rtmp-server.sh [--publish] COMMAND [ARG...]
#
# With --publish an ffmpeg test signal (H.264 + AAC) is published to live/test on both
# servers while the command runs; the publishers are stopped by process id afterwards.
# Without nginx's RTMP module it fails under CI=true and skips (exit 77) otherwise.
set -u
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--publishers-inside" ]; then
  shift
  pids=()
  for port in "$QRV_TEST_RTMP_PORT" "$QRV_TEST_RTMP_PORT_128"; do
    ffmpeg -nostdin -loglevel quiet -re -f lavfi -i testsrc=size=320x240:rate=25 \
      -f lavfi -i sine=frequency=440:sample_rate=44100 -c:v libx264 -preset ultrafast -g 25 \
      -pix_fmt yuv420p -c:a aac -b:a 64k -f flv "rtmp://127.0.0.1:$port/live/test" </dev/null &
    pids+=($!)
  done
  "$@"
  status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  exit $status
fi

module=$(dpkg -L libnginx-mod-rtmp 2>/dev/null | grep '/ngx_rtmp_module.so$' | head -n1)
if ! command -v nginx >/dev/null || [ -z "$module" ]; then
  echo "with-rtmp-server: nginx with libnginx-mod-rtmp is not installed" >&2
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi

if [ "${1:-}" = "--publish" ]; then
  shift
  exec "$here/with-stream-servers" --only rtmp -- "$here/with-rtmp-server.sh" --publishers-inside "$@"
fi
exec "$here/with-stream-servers" --only rtmp -- "$@"
