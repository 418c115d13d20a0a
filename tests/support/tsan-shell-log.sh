#!/usr/bin/env bash
# Builds the technical-log suite with ThreadSanitizer (build-tsan) and runs it.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j"${JOBS:-6}" --target shell_log_test
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/app/tests/tsan-qt.supp" build-tsan/app/tests/shell_log_test
