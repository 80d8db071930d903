#!/usr/bin/env bash
# Builds the back end with ThreadSanitizer (build-tsan) and runs its tests;
# any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRIX_TSAN=ON \
  -DONDRIX_EMBED_WEB=OFF -DONDRIX_BUILD_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j2

