#!/usr/bin/env bash
# Runs a command beside an nginx-rtmp server on a free loopback port (application
# "live" accepts publishers, "closed" denies them) and exports QRV_TEST_RTMP_PORT.
#
#   with-rtmp-server.sh COMMAND [ARG...]
exec "$(dirname "$0")/with-stream-servers" --only rtmp -- "$@"
