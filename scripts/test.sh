#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the fuzz targets over their seed
# corpora, and the ASan+UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
npm ci --prefix tests/support/s3 --no-audit --no-fund
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j8

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRV_FUZZ=ON
cmake --build build-fuzz -j"$jobs"
bash fuzz/run-all.sh build-fuzz

cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_SANITIZE=ON
cmake --build build-san -j"$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-san --output-on-failure -j8
