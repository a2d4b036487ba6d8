#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: initdb and pg_ctl in a temporary folder, on a
# free loopback port, owned by an unprivileged user when run as root.
#
#   pg-test-cluster.sh start STATE   makes and starts a cluster; writes STATE (mode 600), a file
#                                    of KORVANE_TEST_PG=postgresql://korvane@127.0.0.1:PORT/postgres
#                                    and KORVANE_DATABASE_PASSWORD=... lines
#   pg-test-cluster.sh stop STATE    stops that cluster and removes its folder and STATE
# KORVANE_PG_DURABLE=1 keeps fsync on (benchmarks); tests run without it.
#
# The tests registered for PostgreSQL start and stop it through CTest fixtures; a failed run
# leaves nothing behind that the next `stop` (or `start`) does not clear.
set -euo pipefail

cmd=${1:-}
state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: $0 start|stop STATE_FILE" >&2; exit 2; }
state=$(realpath -m "$state")

find_bin() {
    local name=$1
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return; fi
    local found
    found=$(ls -d /usr/lib/postgresql/*/bin/"$name" 2>/dev/null | sort -V | tail -1 || true)
    [ -n "$found" ] || { echo "$name not found: install postgresql (scripts/install-deps.sh)" >&2; exit 1; }
    echo "$found"
}

# Runs a command as the cluster's owner: `nobody` when we are root (PostgreSQL refuses root).
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

stop_cluster() {
    [ -f "$state" ] || return 0
    local dir
    dir=$(sed -n 's/^KORVANE_TEST_PG_DIR=//p' "$state")
    if [ -n "$dir" ] && [ -d "$dir" ]; then
        (cd / && as_owner "$(find_bin pg_ctl)" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1) || true
        rm -rf "$dir"
    fi
    rm -f "$state"
}

case "$cmd" in
stop)
    stop_cluster
    ;;
start)
    stop_cluster
    # The owner may not be able to enter the folder we were started in.
    cd /
    initdb=$(find_bin initdb)
    pg_ctl=$(find_bin pg_ctl)
    dir=$(mktemp -d /tmp/korvane-pg.XXXXXX)
    chmod 700 "$dir"
    password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
    printf '%s\n' "$password" >"$dir/pwfile"
    chmod 600 "$dir/pwfile"
    [ "$(id -u)" -eq 0 ] && chown -R nobody: "$dir"
    # C collation: text orders and compares byte by byte, as SQLite's does.
    as_owner "$initdb" -D "$dir/data" -U korvane --pwfile="$dir/pwfile" \
        --auth=scram-sha-256 -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
    rm -f "$dir/pwfile"
    # Tests need no durability; a benchmark sets KORVANE_PG_DURABLE=1 to measure what a real
    # server does (every commit synced to disk).
    durability="-c fsync=off -c synchronous_commit=off"
    [ "${KORVANE_PG_DURABLE:-}" = 1 ] && durability=""
    # A free port: try a few at random in a high range until one starts.
    started=""
    for _ in $(seq 1 20); do
        port=$((20000 + RANDOM % 20000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
        if as_owner "$pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
            -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=200 $durability" \
            start </dev/null >/dev/null 2>&1; then
            started=yes
            break
        fi
    done
    if [ -z "$started" ]; then
        cat "$dir/server.log" >&2 2>/dev/null || true
        rm -rf "$dir"
        echo "could not start the test cluster" >&2
        exit 1
    fi
    umask 077
    {
        echo "KORVANE_TEST_PG=postgresql://korvane@127.0.0.1:$port/postgres"
        echo "KORVANE_DATABASE_PASSWORD=$password"
        echo "KORVANE_TEST_PG_DIR=$dir"
    } >"$state"
    echo "test cluster on 127.0.0.1:$port"
    ;;
*)
    echo "usage: $0 start|stop STATE_FILE" >&2
    exit 2
    ;;
esac
