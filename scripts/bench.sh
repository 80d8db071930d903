#!/usr/bin/env bash
# Builds in Release and runs every benchmark. Not part of the tests.
# usage: bench.sh            every benchmark, then the real-vault table
#        bench.sh table      only the real-vault table (start-up, opens, page)
# ONDRIX_BEFORE=/path/to/an/earlier/ondrix adds that build's rows to the
# real-vault table, measured in the same rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DONDRIX_BUILD_TESTS=OFF
if [[ "${1:-}" != table ]]; then
  for b in build-release/bench/*_bench; do
    [[ "$b" == */real_vault_bench ]] && continue
    echo "== $b"
    "$b"
  done
  # The page's graph view and console in Chromium, against the release build's embedded page.
  echo "== bench/graph_bench.mjs"
  ONDRIX_BIN="$PWD/build-release/src/ondrix" node bench/graph_bench.mjs
  echo "== bench/console_bench.mjs"
  ONDRIX_BIN="$PWD/build-release/src/ondrix" node bench/console_bench.mjs
fi
# Start-up, opening and the page on generated vaults with the shape of real
# ones, each figure beside its peer measured in the same run.
echo "== real-shape vaults: 10k and 30k notes"
build-release/bench/real_vault_bench 10000 30000
ONDRIX_BIN=build-release/src/ondrix REAL_VAULT_BENCH=build-release/bench/real_vault_bench \
  node bench/page_start_bench.mjs 10000 30000
