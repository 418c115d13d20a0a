#!/usr/bin/env bash
# Builds Sendaro and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# The presets folder is shared by every user of the machine and every program of the library.
presets="${QRV_SYSTEM_SUPPORT_DIR:-/var/lib}/Quorvel/Streaming Presets"
if [ ! -d "$presets" ]; then
  $sudo install -d -m 0777 "$presets"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target sendaro
exec build/app/sendaro "$@"
