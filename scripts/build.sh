#!/usr/bin/env bash
# Configures and builds one build folder.
# usage: build.sh BUILD_DIR [cmake options…]; BUILD_TARGETS limits what is built.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"
shift
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
# shellcheck disable=SC2086
ninja -C "$dir" ${BUILD_TARGETS:-}
