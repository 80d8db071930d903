#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz: coverage, AddressSanitizer,
# UBSan), replays every saved regression input, then fuzzes each target for
# SECONDS (default 20) starting from its checked-in seeds. Any crash, leak,
# undefined behaviour or input slower than 10 s fails the run and leaves the
# input under build-fuzz/artifacts/.
# usage: scripts/fuzz.sh [SECONDS] [TARGET…]   (targets: note_parser symbols args stream_lines asset_path
#                                          serve_request maven_output mcp_listing)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(note_parser symbols args stream_lines asset_path serve_request maven_output mcp_listing)

# One compile at a time unless ONDRIX_BUILD_JOBS says otherwise: the
# machines running this are shared.
bin_targets="-j${ONDRIX_BUILD_JOBS:-1}"
for t in "${targets[@]}"; do bin_targets="$bin_targets fuzz_$t"; done
CC=clang CXX=clang++ BUILD_TARGETS="$bin_targets" scripts/build.sh build-fuzz \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRIX_FUZZ=ON -DONDRIX_BUILD_TESTS=OFF \
  -DONDRIX_BUILD_BENCH=OFF -DONDRIX_EMBED_WEB=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build-fuzz/artifacts
summary=""
for t in "${targets[@]}"; do
  bin="build-fuzz/tests/fuzz/fuzz_$t"
  # Inputs that once crashed or hung: each must now pass.
  shopt -s nullglob
  saved=(tests/fuzz/regressions/"$t"/*)
  shopt -u nullglob
  if [ ${#saved[@]} -gt 0 ]; then
    "$bin" -timeout=10 "${saved[@]}" >/dev/null 2>build-fuzz/artifacts/"$t"-replay.log ||
      { cat build-fuzz/artifacts/"$t"-replay.log; echo "fuzz $t: a saved regression input fails" >&2; exit 1; }
  fi
  # The working corpus grows between runs; the checked-in seeds stay as they are.
  mkdir -p build-fuzz/corpus/"$t"
  log="build-fuzz/artifacts/$t.log"
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t-" \
      build-fuzz/corpus/"$t" tests/fuzz/corpus/"$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz $t: failed; the input is under build-fuzz/artifacts/ (add it to tests/fuzz/regressions/$t/)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  summary="$summary$t: ${runs:-?} inputs in ${seconds} s, corpus $(ls build-fuzz/corpus/"$t" | wc -l)\n"
done
printf "== fuzzing: no crash, leak or hang\n$summary"
