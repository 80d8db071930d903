#!/usr/bin/env bash
# Builds the back end with ThreadSanitizer (build-tsan) and runs its tests;
# any report, from the test binary or from an `ondrix` it starts, fails the run.
# usage: scripts/tsan.sh [all]
#   without an argument: the tests that run threads (watcher batches against
#   commands, search workers, streams, runner readers, task commands, serve
#   mode and its event streams, MCP clients, exit and kill handling, vault
#   and code index loading, the docs scan, link rewrites with their write
#   pool and release queue, tool runs);
#   "all": the whole back-end suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
threads='^(Watcher|WatchBatch|FsWatch|PendingChanges|ApplyToOpenVault|TextSearch|NoteSearch|FileSearch|Stream|AiChat|Runner|Background|Dispatcher|Serve|McpClient|McpCommands|ReferenceServer|Sync|HostileFiles|ExitCleanup|KillDuringWrites|CodeCommands|SingleInstance|NoteIndex|CodeIndex|CodeCache|ScanDocs|ParallelJobs|ReleaseQueue|RenameWithLinks|RenameHeading|Maven|Toolchain)'
filter=(-R "$threads")
[ "${1:-}" = all ] && filter=()

# One compile at a time unless ONDRIX_BUILD_JOBS says otherwise: the
# machines running this are shared.
BUILD_TARGETS="-j${ONDRIX_BUILD_JOBS:-1}" scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRIX_TSAN=ON \
  -DONDRIX_EMBED_WEB=OFF -DONDRIX_BUILD_BENCH=OFF

reports="$root/build-tsan/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Open to all: one test runs a child as another user, which must be able to
# write its report here too.
chmod 1777 "$reports"
# Every process writes its reports to its own file, so a child whose error
# output a test discards is heard too.
# die_after_fork=0: one test forks and opens a vault in the child (as another
# user), which starts threads there.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 log_path=$reports/report suppressions=$root/tests/tsan.supp"
status=0
ctest --test-dir build-tsan --output-on-failure -j2 "${filter[@]}" || status=$?
if compgen -G "$reports/report*" >/dev/null; then
  cat "$reports"/report*
  echo "ThreadSanitizer: $(ls "$reports" | wc -l) process(es) reported; see $reports" >&2
  exit 1
fi
exit $status
