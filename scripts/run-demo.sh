#!/usr/bin/env bash
# Starts korvane-server with demo data on 127.0.0.1:8000 (unless a server already answers
# there) and opens Korvane against it. The server keeps its data in
# ~/.local/share/korvane-server-demo; on its first start it prints the demo accounts' passwords.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
port=${KORVANE_PORT:-8000}
data=${KORVANE_DEMO_DATA:-$HOME/.local/share/korvane-server-demo}

server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

if curl -s -o /dev/null -m 2 "http://127.0.0.1:$port/api/token/"; then
    echo "A server already answers on 127.0.0.1:$port; using it."
else
    mkdir -p "$data"
    "$build/server/korvane-server" --demo --port "$port" --data "$data" &
    server_pid=$!
    for _ in $(seq 1 50); do
        curl -s -o /dev/null -m 1 "http://127.0.0.1:$port/api/token/" && break
        sleep 0.2
    done
fi

export KORVANE_BASE_URL="http://127.0.0.1:$port"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found; running Korvane under xvfb-run."
    xvfb-run -a "$build/src/korvane"
else
    "$build/src/korvane"
fi
