#!/usr/bin/env bash
# Installs what is missing, builds, and runs Ondrix. With no folder it opens
# the bundled sample vault (copied to the user's data folder first).
# usage: scripts/run.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_TARGETS=ondrix scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRIX_EMBED_WEB=ON
[ $# -eq 0 ] && set -- --sample
exec build/src/ondrix serve "$@"
