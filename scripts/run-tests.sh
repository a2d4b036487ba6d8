#!/usr/bin/env bash
# Runs every test through CTest on the offscreen platform. Used by `make test` and CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}

runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=offscreen

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
