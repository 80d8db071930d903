#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: back-end tests, page
# unit tests, the end-to-end browser test, and the back-end tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzzing run
# with every saved regression input, then the whole back-end suite under
# ThreadSanitizer (ONDRIX_TSAN_TESTS=threads narrows it to the tests that run
# threads, none skips it, for local runs). Longer fuzzing runs are on demand.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Checked first: a misspelt choice should not cost a whole run.
tsan_tests="${ONDRIX_TSAN_TESTS:-all}"
case "$tsan_tests" in
  all) tsan_args=(all) ;;
  threads | none) tsan_args=() ;;
  *)
    echo "ONDRIX_TSAN_TESTS must be all, threads or none, not \"$tsan_tests\"" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh

echo "== back end (release build)"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRIX_EMBED_WEB=ON
ctest --test-dir build --output-on-failure -j2

echo "== page unit tests"
(cd web && npm test --silent)

echo "== end-to-end test in headless Chromium"
(cd web && ONDRIX_BIN="$root/build/src/ondrix" npm run --silent e2e)

echo "== back end under AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DONDRIX_SANITIZE=ON \
  -DONDRIX_EMBED_WEB=OFF -DONDRIX_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j2

echo "== fuzzing: saved regression inputs, then ${ONDRIX_FUZZ_SECONDS:-10} s per target"
ONDRIX_BUILD_JOBS="${ONDRIX_BUILD_JOBS:-2}" scripts/fuzz.sh "${ONDRIX_FUZZ_SECONDS:-10}"

if [ "$tsan_tests" != none ]; then
  echo "== back end under ThreadSanitizer ($tsan_tests tests)"
  ONDRIX_BUILD_JOBS="${ONDRIX_BUILD_JOBS:-2}" scripts/tsan.sh "${tsan_args[@]}"
fi
