#!/usr/bin/env bash
# Builds Sendaro and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The presets folder is shared by every user of the machine and every program of the library.
bash scripts/make-presets-folder.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target sendaro
exec build/app/sendaro "$@"
