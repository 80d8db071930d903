#!/usr/bin/env bash
# Builds in Release and runs every benchmark. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DONDRIX_BUILD_TESTS=OFF
for b in build-release/bench/*_bench; do
  echo "== $b"
  "$b"
done
# The page's graph view in Chromium, against the release build's embedded page.
echo "== bench/graph_bench.mjs"
ONDRIX_BIN=build-release/src/ondrix node bench/graph_bench.mjs
echo "== bench/console_bench.mjs"
ONDRIX_BIN="$PWD/build-release/src/ondrix" node bench/console_bench.mjs
