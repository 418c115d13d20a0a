#!/usr/bin/env bash
# bench/run.sh SUITE...: builds the benchmarks and runs each named suite (bench/run-SUITE.sh)
# side by side with its reference. Without a name, lists the suites.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
    echo "suites:" $(ls bench/run-*.sh 2>/dev/null | sed 's|bench/run-||; s|\.sh$||')
    exit 0
fi
bash scripts/install-deps.sh
# What only the benchmarks need: the command-line timer and the references' modules.
missing=()
for p in hyperfine python3-secretstorage; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
for suite in "$@"; do
    script="bench/run-$suite.sh"
    [ -f "$script" ] || { echo "no benchmark suite '$suite'" >&2; exit 2; }
    echo "== $suite"
    bash "$script"
done
