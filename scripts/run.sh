#!/usr/bin/env bash
# Installs what is missing, builds, and runs Ondrix. With no folder it opens
# the bundled sample vault (copied to the user's data folder first).
# usage: scripts/run.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
exec build/src/ondrix serve "$@"
