#!/usr/bin/env bash
# Runs every test through CTest on the offscreen platform. Used by `make test` and CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}

runtime=$(mktemp -d)
chmod 700 "$runtime"
# The PostgreSQL tests start and stop their throwaway cluster through CTest fixtures; this
# stops it too if ctest itself is cut short.
trap 'rm -rf "$runtime"; scripts/pg-test-cluster.sh stop "$build/pg-test-cluster.env" || true' EXIT
export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=offscreen

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
