#!/usr/bin/env bash
# Builds the support-archive run suite with ThreadSanitizer (build-tsan) and runs its cancel,
# release and race tests: run, cancel and release from the main thread against the steps on
# the thread pool and the cancellation queue. The children are forked by QProcess from a
# threaded process and exec at once, so forking with threads is allowed (die_after_fork=0).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j"${JOBS:-6}" --target support_archive_run_test
QRV_SOURCE_DIR=$PWD TSAN_OPTIONS="die_after_fork=0 halt_on_error=1 suppressions=$PWD/app/tests/tsan-qt.supp" \
  build-tsan/app/tests/support_archive_run_test \
  --gtest_filter='RunTest.Cancel*:RunTest.Released*:RunTest.RaceOfRunsAndCancels:RunTest.Quitting*:RunTest.RunMatrix'
