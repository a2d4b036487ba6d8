#!/usr/bin/env bash
# Builds the page and service tests with AddressSanitizer and runs them: a page closed while a
# request or a dialog waits must not touch freed memory. Part of `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan

cmake --preset asan >/dev/null
labels='^(services|screens)$'
# Test names that are also targets; the server and the fault bench too, which some tests run.
mapfile -t targets < <(comm -12 \
    <(ctest --test-dir "$build" -N -L "$labels" | sed -n 's/^ *Test *#[0-9]*: //p' | sort -u) \
    <(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_-]*\): .*/\1/p' | sort -u))
cmake --build "$build" --target korvane-server korvane-faultbench "${targets[@]}"

runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=offscreen
# Qt and the font stack keep caches for the life of the process; leaks are not what this run
# is for.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
ctest --test-dir "$build" -L "$labels" --output-on-failure -j "$(nproc)" --timeout 600
